/*
 * Wraps the POSIX file calls the program needs to keep data through a crash: private creation,
 * renames that never replace, whole-file writes and syncs. Every failure goes through os_error, so
 * ENOSPC and EDQUOT become DiskFull with NO_ROOM_TO_SAVE and anything else becomes Internal with
 * the system's text. write_file_durably ties the others together: it writes a private temporary
 * beside the target and fsyncs it, renames it over the target, then syncs the folder so the rename
 * itself survives.
 */
#include "infrastructure/platform/durable_files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "infrastructure/platform/disk_room.hpp"

namespace tarvel {
namespace {

// Opens the path only to fsync it; the flags choose a file (O_RDONLY) or a folder (O_DIRECTORY).
Result<void> sync_path(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_os_error());
    const bool synced = ::fsync(fd) == 0;
    // errno is saved before close, which may overwrite it; the descriptor is closed whether or not
    // the sync worked.
    const AppError failure = last_os_error();
    ::close(fd);
    if (!synced) return std::unexpected(failure);
    return {};
}

// Writes the whole of `content`, as many calls as that takes; errno tells why it could not.
bool write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        // A short write advances the view and loops, and EINTR retries the same piece.
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return false;
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

AppError os_error(const std::error_code& code) {
    const std::error_category& generic = std::generic_category();
    // Comparing with an error_condition matches the code by its generic meaning, so a
    // system_category code from std::filesystem that carries ENOSPC counts too.
    if (code == std::error_condition(ENOSPC, generic) || code == std::error_condition(EDQUOT, generic))
        return AppError::disk_full(std::string(NO_ROOM_TO_SAVE));
    return AppError::internal(code.message());
}

AppError last_os_error() {
    return os_error(std::error_code(errno, std::generic_category()));
}

Result<void> create_private_file(const std::filesystem::path& file) {
    // O_EXCL makes anything already at the name, a symlink included, a failure rather than
    // something to open.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(last_os_error());
    ::close(fd);
    return {};
}

Result<std::filesystem::path> create_private_temporary(const std::filesystem::path& folder,
                                                       std::string_view prefix) {
    // mkostemp replaces the six trailing X's in place, so the pattern becomes the created file's
    // real path, which is answered below.
    std::string pattern = (folder / (std::string(prefix) + "XXXXXX")).string();
    // mkostemp makes the file with mode 0600 and O_EXCL.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_os_error());
    ::close(fd);
    return std::filesystem::path(pattern);
}

Result<void> rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    // RENAME_NOREPLACE fails with EEXIST when `to` exists; only EINVAL or ENOSYS, a file system or
    // kernel without the flag, leads to the fallback.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return std::unexpected(last_os_error());
    // A file system without that kind of rename: a hard link also refuses an existing name.
    if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(last_os_error());
    ::unlink(from.c_str());
    return {};
}

Result<void> write_file_durably(const std::filesystem::path& file, std::string_view content) {
    const std::filesystem::path draft =
        TRY(create_private_temporary(file.parent_path(), file.filename().string() + "-"));
    auto written = [&]() -> Result<void> {
        const int fd = ::open(draft.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return std::unexpected(last_os_error());
        // A disk that fills may only say so at the sync or the close.
        const bool whole = write_all(fd, content) && ::fsync(fd) == 0;
        // errno from the failed write or fsync is kept before close can change it.
        const AppError failure = last_os_error();
        const bool closed = ::close(fd) == 0;
        if (!whole) return std::unexpected(failure);
        if (!closed) return std::unexpected(last_os_error());
        // std::rename replaces an existing file in one step, so a reader sees the old content or
        // the new.
        if (std::rename(draft.c_str(), file.c_str()) != 0) return std::unexpected(last_os_error());
        return sync_folder(file.parent_path());
    }();
    // Any failure after the draft exists unlinks its name; when only the folder sync failed, the
    // rename already took that name and the unlink does nothing.
    if (!written) ::unlink(draft.c_str());
    return written;
}

Result<void> sync_file(const std::filesystem::path& file) {
    return sync_path(file, O_RDONLY);
}

Result<bool> remove_if_there(const std::filesystem::path& file) {
    std::error_code failure;
    const bool removed = std::filesystem::remove(file, failure);
    // remove answers false without an error when nothing is there.
    if (failure) return std::unexpected(os_error(failure));
    return removed;
}

Result<void> sync_folder(const std::filesystem::path& folder) {
    return sync_path(folder, O_RDONLY | O_DIRECTORY);
}

Result<void> create_private_folder(const std::filesystem::path& folder) {
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    if (failure) return std::unexpected(os_error(failure));
    // replace sets exactly owner read, write and search, also on a folder that already existed
    // with wider rights.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, failure);
    if (failure) return std::unexpected(os_error(failure));
    return {};
}

}  // namespace tarvel
