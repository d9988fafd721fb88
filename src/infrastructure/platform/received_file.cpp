/*
 * Streams an incoming file into a private temporary of the destination folder, after checking that
 * the disk has room for its announced length plus headroom. ReceivedFile owns that path: a move
 * hands it on, and the destructor deletes any file still owned, so every early return leaves
 * nothing behind. A full disk is told with NO_ROOM_FOR_FILE rather than the general save sentence.
 */
#include "infrastructure/platform/received_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "infrastructure/platform/disk_room.hpp"
#include "infrastructure/platform/durable_files.hpp"

namespace tarvel {
namespace {

AppError no_room() { return AppError::disk_full(std::string(NO_ROOM_FOR_FILE)); }

AppError write_failure() {
    // errno is read right after the failed call; ENOSPC and EDQUOT get this file's own no-room
    // sentence.
    return errno == ENOSPC || errno == EDQUOT ? no_room() : last_os_error();
}

// Writes the whole piece, as many calls as that takes.
bool write_all(int fd, std::string_view piece, std::optional<AppError>& failure) {
    while (!piece.empty()) {
        const ssize_t written = ::write(fd, piece.data(), piece.size());
        if (written < 0 && errno == EINTR) continue;
        // A write of zero bytes also stops, rather than looping forever.
        if (written <= 0) {
            failure = write_failure();
            return false;
        }
        piece.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

Result<ReceivedFile> ReceivedFile::receive(IncomingFile& file, const std::filesystem::path& folder,
                                           std::string_view prefix, std::uint64_t headroom) {
    const std::uint64_t length = file.length();
    // Checked before anything is created; e.g. 10 MB announced with 1 MB of headroom needs 11 MB
    // free.
    if (!TRY(disk_has_room(folder, length, headroom))) return std::unexpected(no_room());

    auto made = create_private_temporary(folder, prefix);
    if (!made) return std::unexpected(with_no_room_sentence(std::move(made).error(), NO_ROOM_FOR_FILE));
    // From here on, any return without the file unlinks the temporary through the destructor.
    ReceivedFile received(std::move(*made));
    const int fd = ::open(received.path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(write_failure());
    std::optional<AppError> failure;
    std::uint64_t taken = 0;
    const bool whole = file.read([&](std::string_view piece) {
        // Comparing with the bytes still due, rather than computing taken plus size, cannot
        // overflow; more bytes than announced stop the read.
        if (piece.size() > length - taken) {
            failure = AppError::internal("llegaron más bytes de los anunciados");
            return false;
        }
        taken += piece.size();
        return write_all(fd, piece, failure);
    });
    // A disk that fills may only say so when the file is closed.
    if (::close(fd) != 0 && !failure) failure = write_failure();
    if (failure) return std::unexpected(*failure);
    // A read that stopped early or fell short of the announced length is a cut upload, answered as
    // a validation error.
    if (!whole || taken != length)
        return std::unexpected(AppError::validation(std::string(FILE_ARRIVED_CUT)));
    return received;
}

// Clearing the source's path keeps its destructor from deleting the file that is now owned here.
ReceivedFile::ReceivedFile(ReceivedFile&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
}

ReceivedFile::~ReceivedFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace tarvel
