#pragma once

#include <cstdint>
#include <span>

namespace tarvel {

// Initialises libsodium once for the whole process; every caller of the library goes through here first.
void ensure_sodium_ready();

// Fills the buffer from the operating system's random source through libsodium, initialising it once.
void fill_random_bytes(std::span<std::uint8_t> buffer);

}  // namespace tarvel
