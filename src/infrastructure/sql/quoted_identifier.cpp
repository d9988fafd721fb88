/*
 * Doubles each inner double quote to quote an identifier, and scans a name byte by byte for C0,
 * DEL or UTF-8-encoded C1 characters.
 */
#include "infrastructure/sql/quoted_identifier.hpp"

namespace tarvel {

std::string quoted_identifier(std::string_view name) {
    std::string quoted = "\"";
    for (const char c : name) {
        // For example, a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

bool has_control_character(std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte < 0x20 || byte == 0x7f) return true;
        // U+0080 to U+009F are written C2 80 to C2 9F in UTF-8.
        if (byte == 0xc2 && i + 1 < name.size()) {
            const auto next = static_cast<unsigned char>(name[i + 1]);
            if (next >= 0x80 && next <= 0x9f) return true;
        }
    }
    return false;
}

}  // namespace tarvel
