#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "domain/cloud_mode.hpp"
#include "domain/result.hpp"

namespace tarvel {

// The note a restore leaves beside the live file ("pos.db.restored") before it takes its safety copy: the
// name that copy is to have and the name of the staged file about to take the live file's place. The
// rename of that file is what decides which side of the restore a start is on: while the staged file is
// still there under its name, the live file is the one the restore found, and the copy (still under its
// pending name) is no safety copy of anything. The start-up after the restore reads the note; when the
// program cannot start on the restored file, that safety copy is put back, and the note then also names
// the file that goes into place, so that a start cut short after the put-back still knows the live file
// is the safety copy. An undo that passed over newer safety copies also names the copy it put back and
// those, for the start to tell an administrator.

// An undo that passed over newer safety copies: the copy put back and those passed over, newest first.
struct OlderCopyPutBack {
    std::string put_back;
    std::vector<std::string> passed_over;

    bool operator==(const OlderCopyPutBack&) const = default;
};

// Writes the note under a temporary name, syncs it and renames it into place. `staged_file` is the
// staged file's path, beside the live file.
Result<void> write_restore_marker(const std::filesystem::path& live, const std::string& safety_copy_name,
                                  const std::filesystem::path& staged_file,
                                  const std::optional<OlderCopyPutBack>& older_copy = std::nullopt);

struct RestoreMarker {
    std::string safety_copy;  // its name
    // Whether the restored file took the live file's place: its staged file is no longer there under its
    // name. A note of an earlier release names no staged file and was written only just before the swap:
    // it counts as swapped, as it did then.
    bool swapped = true;
    // Whether the live file is the one a put-back of the safety copy renamed into place.
    bool safety_copy_in_place = false;
    std::optional<OlderCopyPutBack> older_copy;
};

// What the note holds, when there is a note.
std::optional<RestoreMarker> read_restore_marker(const std::filesystem::path& live);

// Whether the note is gone.
bool remove_restore_marker(const std::filesystem::path& live);

// Whether a name of the live file's folder is a draft of the note that a crash left unfinished.
bool is_restore_marker_draft(const std::filesystem::path& live, const std::string& name);

// Puts the safety copy back in place of the live file, through a checked staging copy like any restore,
// with the live file's logs removed first so nothing of the failed file is replayed into it. The note
// names the staging copy before it is renamed into place. The program must not have the live file open.
Result<void> put_back_safety_copy(const std::filesystem::path& live, const std::filesystem::path& safety_copy,
                                  CloudMode mode);

}  // namespace tarvel
