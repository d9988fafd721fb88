#include "infrastructure/sqlite/restore_marker.hpp"

#include <sys/stat.h>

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

Result<void> remove_if_there(const std::filesystem::path& file) {
    std::error_code failure;
    std::filesystem::remove(file, failure);
    if (failure) return std::unexpected(os_error(failure));
    return {};
}

}  // namespace

Result<void> write_restore_marker(const std::filesystem::path& live, const std::string& safety_copy_name) {
    return write_file_durably(marker_of(live), safety_copy_name);
}

std::optional<RestoreMarker> read_restore_marker(const std::filesystem::path& live) {
    std::ifstream in(marker_of(live), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream read;
    read << in.rdbuf();
    const std::string text = read.str();
    const auto line_end = text.find('\n');
    if (line_end == std::string::npos) return RestoreMarker{text};
    const auto live_identity = identity_of(live);
    return RestoreMarker{text.substr(0, line_end),
                         live_identity && *live_identity == std::string_view(text).substr(line_end + 1)};
}

void remove_restore_marker(const std::filesystem::path& live) {
    if (remove_if_there(marker_of(live))) (void)sync_folder(live.parent_path());
}

bool is_restore_marker_draft(const std::filesystem::path& live, const std::string& name) {
    return name.starts_with(draft_prefix(live));
}

Result<void> put_back_safety_copy(const std::filesystem::path& live, const std::filesystem::path& safety_copy,
                                  CloudMode mode) {
    StagedRestore staged = TRY(StagedRestore::prepare(safety_copy, live, mode));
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
