/*
 * Converts the bytes of a picked text file to UTF-8: well-formed UTF-8 passes through, and
 * anything else is read byte by byte as Windows-1252.
 */
#include "domain/text_file_encoding.hpp"

#include <array>
#include <cstdint>

#include "domain/unicode_text.hpp"

namespace tarvel {

namespace {

// Windows-1252 bytes 0x80 to 0x9F; the rest of the upper half equals Latin-1.
constexpr std::array<char32_t, 32> HIGH_CONTROL_ROW = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes one code point in one, two or three bytes, which covers every value below 0x10000, the
// range the conversion below produces.
void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

}  // namespace

std::string text_file_as_utf8(std::string_view bytes) {
    if (is_well_formed_utf8(bytes)) return std::string(bytes);
    std::string text;
    // Bytes from 0x80 up grow to two or three bytes, so a little slack is reserved.
    text.reserve(bytes.size() + bytes.size() / 8);
    for (const char byte : bytes) {
        const auto value = static_cast<std::uint8_t>(byte);
        // Bytes below 0x80 and from 0xA0 up keep their own value as the code point.
        append_utf8(text, value >= 0x80 && value < 0xA0 ? HIGH_CONTROL_ROW[value - 0x80] : char32_t{value});
    }
    return text;
}

}  // namespace tarvel
