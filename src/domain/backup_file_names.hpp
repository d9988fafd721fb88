#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel {

// The names of the files in the copy folder. A copy is "pos-" + stamp + ".db"; a safety copy, taken
// before a restore replaces the database, is "pos-before-restore-" + stamp + ".db", and a later one of
// the same second "pos-before-restore-" + stamp + "-" + n + ".db", n counting from 2.
inline constexpr std::string_view BACKUP_FOLDER_NAME = "backups";  // inside the data folder
inline constexpr std::string_view BACKUP_PREFIX = "pos-";
inline constexpr std::string_view SAFETY_COPY_PREFIX = "pos-before-restore-";
inline constexpr std::string_view BACKUP_SUFFIX = ".db";
// A copy is written under a hidden name of this prefix (and six random characters) and renamed once whole.
inline constexpr std::string_view UNFINISHED_COPY_PREFIX = ".pos-partial-";
// A safety copy waits under a hidden name, this prefix before its own, until the restore it was taken for
// has put its file in place: before that it holds the data still running, and neither an undo nor
// pruning may take it for a copy.
inline constexpr std::string_view PENDING_SAFETY_COPY_PREFIX = ".pos-pending-";

// The instant (milliseconds since 1970 UTC) in the process's local time as "%Y%m%d-%H%M%S"; when it has
// no four-digit calendar year there, the milliseconds in decimal digits.
std::string backup_stamp(std::int64_t epoch_ms);

std::string dated_copy_name(std::int64_t epoch_ms);
// The name for a safety copy taken at `epoch_ms` beside the files `taken`: the second's plain name, or,
// once a copy of that second is there, the one numbered after the highest of them, so that two never meet
// and the newest is listed first.
std::string safety_copy_name(std::int64_t epoch_ms, const std::vector<std::string>& taken);
std::string pending_safety_copy_name(std::string_view safety_copy_name);

// The order of the copy folder's listing, newest first: names in descending byte order, except that the
// safety copies of one second go by their number, the plain name counting as the first.
bool listed_before(std::string_view a, std::string_view b);

// Whether a folder entry counts as a copy: well-formed UTF-8 that begins with "pos-" and ends with
// ".db", compared byte for byte.
bool counts_as_backup(std::string_view name);
bool is_safety_copy(std::string_view name);
// Whether a name read from elsewhere than the folder's listing (the restore marker) is a safety copy's,
// and a name inside the folder, never a path.
bool names_a_safety_copy(std::string_view name);
// Whether the name is a dated copy as this program names them: "pos-" + "YYYYMMDD-HHMMSS" + ".db". A
// user's own "pos-mi-respaldo.db" counts as a copy but carries no stamp.
bool carries_copy_stamp(std::string_view name);

}  // namespace tarvel
