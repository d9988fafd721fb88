/*
 * Builds the pieces of an OAuth request: percent-encoded values, and an ordered query or form body
 * from key-value pairs. It also derives the PKCE challenge of a code verifier with libsodium's
 * SHA-256 and base64.
 */
#include "infrastructure/google/oauth_query.hpp"

#include <sodium.h>

#include <array>

namespace tarvel {
namespace {

bool is_unreserved(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

}  // namespace

std::string percent_encode(std::string_view value) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(value.size());
    for (const char character : value) {
        const auto byte = static_cast<unsigned char>(character);
        if (is_unreserved(byte)) {
            encoded += character;
        } else {
            encoded += '%';
            // The high and low four bits each pick a hex digit. A space, byte 0x20, becomes "%20",
            // and "é" in UTF-8 (0xC3 0xA9) becomes "%C3%A9".
            encoded += HEX[byte >> 4];
            encoded += HEX[byte & 0x0F];
        }
    }
    return encoded;
}

std::string encode_query(const QueryPairs& pairs) {
    std::string query;
    for (const auto& [key, value] : pairs) {
        if (!query.empty()) query += '&';
        // Keys go in as written, so they must hold only characters that need no encoding, or an
        // "&" or "=" would change the query's shape.
        query += key;
        query += '=';
        query += percent_encode(value);
    }
    return query;
}

std::string code_challenge(std::string_view code_verifier) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(code_verifier.data()),
                       code_verifier.size());
    constexpr int VARIANT = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // The 32 digest bytes make 43 base64url characters. The length macro also counts the
    // terminating zero, which lets the string be built from text.data().
    std::array<char, sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, VARIANT)> text{};
    sodium_bin2base64(text.data(), text.size(), digest.data(), digest.size(), VARIANT);
    return std::string(text.data());
}

}  // namespace tarvel
