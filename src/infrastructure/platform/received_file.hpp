#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "application/ports/incoming_file.hpp"
#include "domain/result.hpp"

namespace tarvel {

// The refusal of a file the disk cannot hold.
inline constexpr std::string_view NO_ROOM_FOR_FILE = "No hay espacio suficiente en el disco para recibir el archivo.";
// The refusal of a transfer that ended before the declared length: the sender went away, or sent too
// slowly to be waited for.
inline constexpr std::string_view FILE_ARRIVED_CUT =
    "El archivo no llegó completo: el envío se cortó o se detuvo antes de terminar. Vuelve a enviarlo.";

// A file the page sent, written to a private file as its bytes arrive and removed when this goes out of
// scope, whatever became of the transfer.
class ReceivedFile {
  public:
    // Writes the file under `prefix` and six random characters in `folder`. Before a byte is taken, a disk
    // without room for the declared length and `headroom` bytes more is refused with NO_ROOM_FOR_FILE (a
    // DiskFull), as is a write the disk refuses for want of room; a transfer that stops before the declared
    // length is refused with FILE_ARRIVED_CUT, and one that goes past it is Internal.
    static Result<ReceivedFile> receive(IncomingFile& file, const std::filesystem::path& folder,
                                        std::string_view prefix, std::uint64_t headroom);

    ReceivedFile(ReceivedFile&& other) noexcept;
    ReceivedFile& operator=(ReceivedFile&&) = delete;
    ReceivedFile(const ReceivedFile&) = delete;
    ReceivedFile& operator=(const ReceivedFile&) = delete;
    ~ReceivedFile();

    const std::filesystem::path& path() const { return path_; }

  private:
    explicit ReceivedFile(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

}  // namespace tarvel
