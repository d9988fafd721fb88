#include "infrastructure/sqlite/restore_marker.hpp"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "infrastructure/platform/durable_files.hpp"
#include "infrastructure/sqlite/restore_source.hpp"

namespace tarvel {
namespace {

std::filesystem::path marker_of(const std::filesystem::path& live) {
    return live.string() + ".restored";
}

std::string draft_prefix(const std::filesystem::path& live) {
    return marker_of(live).filename().string() + "-";
}

// Which file a path leads to: its device and inode, which a rename keeps.
std::optional<std::string> identity_of(const std::filesystem::path& file) {
    struct stat found {};
    if (::stat(file.c_str(), &found) != 0) return std::nullopt;
    return std::to_string(found.st_dev) + ":" + std::to_string(found.st_ino);
}

// The first line of `text`, taken off it.
std::string take_line(std::string_view& text) {
    const auto end = text.find('\n');
    std::string line(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    return line;
}

// Names of the copy folder may hold any character but a slash, so they go as JSON text on a line of
// their own.
std::string older_copy_line(const OlderCopyPutBack& older) {
    return nlohmann::json{{"putBack", older.put_back}, {"passedOver", older.passed_over}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A line this program did not write tells nothing.
std::optional<OlderCopyPutBack> read_older_copy(std::string_view line) {
    const auto json = nlohmann::json::parse(line, nullptr, false);
    if (!json.is_object() || !json.contains("putBack") || !json["putBack"].is_string() ||
        !json.contains("passedOver") || !json["passedOver"].is_array())
        return std::nullopt;
    OlderCopyPutBack older{json["putBack"].get<std::string>(), {}};
    for (const auto& name : json["passedOver"]) {
        if (!name.is_string()) return std::nullopt;
        older.passed_over.push_back(name.get<std::string>());
    }
    return older;
}

}  // namespace

// Line by line: the safety copy's name, the identity of the put-back file (empty until there is one),
// what an undo passed over (empty when it passed over nothing), and the staged file's name.
Result<void> write_restore_marker(const std::filesystem::path& live, const std::string& safety_copy_name,
                                  const std::filesystem::path& staged_file,
                                  const std::optional<OlderCopyPutBack>& older_copy) {
    const std::string older = older_copy ? older_copy_line(*older_copy) : "";
    return write_file_durably(marker_of(live),
                              safety_copy_name + "\n\n" + older + "\n" + staged_file.filename().string());
}

std::optional<RestoreMarker> read_restore_marker(const std::filesystem::path& live) {
    std::ifstream in(marker_of(live), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream read;
    read << in.rdbuf();
    const std::string text = read.str();
    std::string_view rest = text;
    RestoreMarker marker{take_line(rest)};
    const std::string identity = take_line(rest);
    const auto live_identity = identity_of(live);
    marker.safety_copy_in_place = !identity.empty() && live_identity && *live_identity == identity;
    marker.older_copy = read_older_copy(take_line(rest));
    // A rename is one step: the staged name is gone exactly when the file is the live one. A put-back
    // rewrites the note without it, as it only ever follows a swap.
    const std::string staged = take_line(rest);
    if (!staged.empty() && staged.find('/') == std::string::npos) {
        std::error_code failure;
        marker.swapped =
            !std::filesystem::exists(std::filesystem::symlink_status(live.parent_path() / staged, failure));
    }
    return marker;
}

bool remove_restore_marker(const std::filesystem::path& live) {
    if (!remove_if_there(marker_of(live))) return false;
    (void)sync_folder(live.parent_path());
    return true;
}

bool is_restore_marker_draft(const std::filesystem::path& live, const std::string& name) {
    return name.starts_with(draft_prefix(live));
}

Result<void> put_back_safety_copy(const std::filesystem::path& live, const std::filesystem::path& safety_copy,
                                  CloudMode mode) {
    StagedRestore staged = TRY(StagedRestore::prepare(safety_copy, live, mode));
    TRY_VOID(sync_file(staged.file()));
    const auto staged_identity = identity_of(staged.file());
    if (!staged_identity) return std::unexpected(last_os_error());
    TRY_VOID(write_file_durably(marker_of(live), safety_copy.filename().string() + "\n" + *staged_identity));
    TRY_VOID(remove_if_there(live.string() + "-wal"));
    TRY_VOID(remove_if_there(live.string() + "-shm"));
    if (std::rename(staged.file().c_str(), live.c_str()) != 0) return std::unexpected(last_os_error());
    staged.keep();
    return sync_folder(live.parent_path());
}

}  // namespace tarvel
