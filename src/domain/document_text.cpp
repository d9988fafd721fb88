#include "domain/document_text.hpp"

#include <unicode/utf8.h>

#include <cstdint>

namespace tarvel {

std::u32string decode_code_points(std::string_view text) {
    std::u32string code_points;
    code_points.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t offset = 0;
    while (offset < length) {
        UChar32 c = 0;
        U8_NEXT_OR_FFFD(bytes, offset, length, c);
        code_points.push_back(static_cast<char32_t>(c));
    }
    return code_points;
}

std::string encode_code_points(std::u32string_view code_points) {
    std::string text;
    text.reserve(code_points.size());
    for (const char32_t c : code_points) {
        std::uint8_t buffer[U8_MAX_LENGTH];
        std::int32_t length = 0;
        // A value that is no scalar value cannot come out of decode_code_points; keep the text valid anyway.
        const UChar32 value =
            (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) ? 0xFFFD : static_cast<UChar32>(c);
        U8_APPEND_UNSAFE(buffer, length, value);
        text.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
    }
    return text;
}

}  // namespace tarvel
