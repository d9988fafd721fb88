#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace tarvel {

// A file the page sends with a call, read once as its bytes arrive, so that it is never whole in memory.
class IncomingFile {
  public:
    virtual ~IncomingFile() = default;

    // The length the sender declared.
    virtual std::uint64_t length() const = 0;
    // Hands the bytes in order, piece by piece, to `take`, which answers false to stop. False when the
    // bytes stopped before their end (the sender went away or sent too slowly) or `take` stopped them;
    // a second read answers false at once.
    virtual bool read(const std::function<bool(std::string_view piece)>& take) = 0;
};

}  // namespace tarvel
