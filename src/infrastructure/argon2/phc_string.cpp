/*
 * Splits a PHC-format string into its fields, checks only their syntax, and converts between bytes
 * and the unpadded standard Base64 that format uses. parse_phc_string cuts the text at each '$'
 * and takes fields in a fixed order: algorithm, optional version, optional parameters, salt, hash.
 * Each optional field is recognised by its shape, and any field left over refuses the string.
 * Decoding and encoding both go through libsodium's original variant without padding.
 */
#include "infrastructure/argon2/phc_string.hpp"

#include <sodium.h>

#include <algorithm>

namespace tarvel {

namespace {

// These cap an identifier and a parameter value, in characters.
constexpr std::size_t MAX_IDENT_LENGTH = 32;
constexpr std::size_t MAX_VALUE_LENGTH = 64;

bool is_ident_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

bool is_value_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '+' ||
           c == '.' || c == '-';
}

bool is_ident(std::string_view text) {
    return !text.empty() && text.size() <= MAX_IDENT_LENGTH && std::ranges::all_of(text, is_ident_char);
}

bool is_value(std::string_view text) {
    return !text.empty() && text.size() <= MAX_VALUE_LENGTH && std::ranges::all_of(text, is_value_char);
}

// Keeps empty pieces, so "a$$b" gives "a", "" and "b". An empty text gives one empty piece, so the
// result is never empty.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Each pair is split at its first '=', must have a valid name and value, and must not repeat a
// name; one bad pair refuses them all. For example, "m=1,t=2" gives (m,1) then (t,2).
std::optional<std::vector<std::pair<std::string, std::string>>> parse_params(std::string_view field) {
    std::vector<std::pair<std::string, std::string>> params;
    for (const std::string_view pair : split(field, ',')) {
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        const std::string_view name = pair.substr(0, equals);
        const std::string_view value = pair.substr(equals + 1);
        if (!is_ident(name) || !is_value(value)) return std::nullopt;
        const bool repeated = std::ranges::any_of(params, [&](const auto& param) { return param.first == name; });
        if (repeated) return std::nullopt;
        params.emplace_back(name, value);
    }
    return params;
}

// This is the Base64 alphabet without '=', so padded text fails here and empty text passes.
bool is_base64_text(std::string_view text) {
    return std::ranges::all_of(text, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    });
}

}  // namespace

std::optional<PhcString> parse_phc_string(std::string_view text) {
    if (text.empty() || text.front() != '$') return std::nullopt;
    // fields[0] always exists because split never returns an empty list.
    const std::vector<std::string_view> fields = split(text.substr(1), '$');

    PhcString phc;
    std::size_t next = 0;
    if (!is_ident(fields[next])) return std::nullopt;
    phc.algorithm = fields[next++];

    // Only a field starting with "v=" is taken as the version. Anything else is left for the later
    // checks.
    if (next < fields.size() && fields[next].starts_with("v=")) {
        const std::string_view version = fields[next++].substr(2);
        if (!is_value(version)) return std::nullopt;
        phc.version = std::string(version);
    }
    // An '=' tells the parameter field apart from a salt, which cannot hold one because '=' is not
    // a value character.
    if (next < fields.size() && fields[next].find('=') != std::string_view::npos) {
        auto params = parse_params(fields[next++]);
        if (!params) return std::nullopt;
        phc.params = std::move(*params);
    }
    if (next < fields.size()) {
        // The salt is checked with value characters, which also admit '.' and '-'. Decoding later
        // refuses those.
        if (fields[next].empty() || !is_value(fields[next])) return std::nullopt;
        phc.salt = std::string(fields[next++]);
    }
    if (next < fields.size()) {
        if (fields[next].empty() || !is_base64_text(fields[next])) return std::nullopt;
        phc.hash = std::string(fields[next++]);
    }
    // A fourth field after the algorithm's salt and hash, or any field the checks above skipped,
    // leaves next short of the end.
    if (next != fields.size()) return std::nullopt;
    return phc;
}

std::optional<std::vector<unsigned char>> decode_phc_base64(std::string_view text) {
    // A length of 4n+1 characters cannot be whole Base64, because the last character would carry
    // only six bits.
    if (!is_base64_text(text) || text.size() % 4 == 1) return std::nullopt;
    // Room is made for three bytes per four characters, plus one: 22 characters give 17.
    std::vector<unsigned char> bytes(text.size() * 3 / 4 + 1);
    std::size_t length = 0;
    const char* end = nullptr;
    // libsodium refuses padding and non-zero leftover bits, so only the canonical text decodes.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    // length is the real byte count, for example 16 for a 22-character salt.
    bytes.resize(length);
    return bytes;
}

std::string encode_phc_base64(const std::vector<unsigned char>& bytes) {
    // The encoded length includes a terminating zero, which the resize then removes.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL_NO_PADDING), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
    text.resize(text.find('\0'));
    return text;
}

}  // namespace tarvel
