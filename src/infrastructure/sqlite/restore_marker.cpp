#include "infrastructure/sqlite/restore_marker.hpp"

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

std::optional<std::string> read_restore_marker(const std::filesystem::path& live) {
    std::ifstream in(marker_of(live), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void remove_restore_marker(const std::filesystem::path& live) {
    if (remove_if_there(marker_of(live))) (void)sync_folder(live.parent_path());
}

bool is_restore_marker_draft(const std::filesystem::path& live, const std::string& name) {
    return name.starts_with(draft_prefix(live));
}

Result<void> put_back_safety_copy(const std::filesystem::path& live,
                                  const std::filesystem::path& safety_copy) {
    StagedRestore staged = TRY(StagedRestore::prepare(safety_copy, live));
    TRY_VOID(remove_if_there(live.string() + "-wal"));
    TRY_VOID(remove_if_there(live.string() + "-shm"));
    if (std::rename(staged.file().c_str(), live.c_str()) != 0) return std::unexpected(last_os_error());
    staged.keep();
    return sync_folder(live.parent_path());
}

}  // namespace tarvel
