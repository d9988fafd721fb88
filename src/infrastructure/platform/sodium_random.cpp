#include "infrastructure/platform/sodium_random.hpp"

#include <sodium.h>

#include <cstdlib>

#include "domain/log.hpp"

namespace tarvel {

// Ids and session tokens have no error result and no sound value without randomness, so a library that
// cannot start ends the process rather than hand out predictable values.
void ensure_sodium_ready() {
    static const bool ready = [] {
        if (sodium_init() < 0) {
            log_line("libsodium could not be initialised; no random source");
            std::abort();
        }
        return true;
    }();
    (void)ready;
}

void fill_random_bytes(std::span<std::uint8_t> buffer) {
    ensure_sodium_ready();
    randombytes_buf(buffer.data(), buffer.size());
}

}  // namespace tarvel
