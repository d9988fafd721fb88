/*
 * Makes session tokens of 32 random bytes written as 64 lower-case hex characters, and digests any
 * token with SHA-256 into the same 64-character hex form; the random bytes are wiped once encoded.
 */
#include "infrastructure/platform/sodium_token_generator.hpp"

#include <sodium.h>

#include <array>
#include <cstdint>

#include "infrastructure/platform/sodium_random.hpp"

namespace tarvel {
namespace {

template <std::size_t N>
std::string lower_hex(const std::array<std::uint8_t, N>& bytes) {
    std::array<char, 2 * N + 1> text{};
    sodium_bin2hex(text.data(), text.size(), bytes.data(), bytes.size());
    // The buffer has one byte more than the hex text for the terminator sodium_bin2hex writes; the
    // string keeps only the 2N hex characters.
    return std::string(text.data(), 2 * N);
}

}  // namespace

std::string SodiumTokenGenerator::new_token() {
    std::array<std::uint8_t, 32> bytes{};
    fill_random_bytes(bytes);
    std::string token = lower_hex(bytes);
    sodium_memzero(bytes.data(), bytes.size());
    return token;
}

std::string SodiumTokenGenerator::hash_token(std::string_view token) const {
    ensure_sodium_ready();
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(token.data()), token.size());
    return lower_hex(digest);
}

}  // namespace tarvel
