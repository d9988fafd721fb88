/*
 * Turns laid-out rows into a receipt printer's byte stream. escpos_stream opens the job, writes
 * each row through encode_for_printer, and closes with the feed and cut. encode_for_printer
 * decodes the text to code points and maps each one to a single byte.
 */
#include "application/documents/escpos_stream.hpp"

#include <initializer_list>

#include "domain/document_text.hpp"

namespace tarvel {
namespace {

constexpr std::uint8_t kUnprintable = '?';

std::uint8_t code_page_858_byte(char32_t c) {
    // Code points below 0x20, and DEL, are caught before the ASCII branch, so no control byte is
    // passed through unchanged.
    if (c < 0x20 || c == 0x7F) return kUnprintable;
    if (c < 0x80) return static_cast<std::uint8_t>(c);
    switch (c) {
        case U'¡':
            return 0xAD;
        case U'°':
            return 0xF8;
        case U'¿':
            return 0xA8;
        case U'Á':
            return 0xB5;
        case U'É':
            return 0x90;
        case U'Í':
            return 0xD6;
        case U'Ñ':
            return 0xA5;
        case U'Ó':
            return 0xE0;
        case U'Ú':
            return 0xE9;
        case U'Ü':
            return 0x9A;
        case U'á':
            return 0xA0;
        case U'é':
            return 0x82;
        case U'í':
            return 0xA1;
        case U'ñ':
            return 0xA4;
        case U'ó':
            return 0xA2;
        case U'ú':
            return 0xA3;
        case U'ü':
            return 0x81;
        case U'€':
            return 0xD5;
        default:
            return kUnprintable;
    }
}

void append(Bytes& stream, std::initializer_list<std::uint8_t> bytes) {
    stream.insert(stream.end(), bytes);
}

}  // namespace

void encode_for_printer(std::string_view text, Bytes& stream) {
    for (const char32_t c : decode_code_points(text)) stream.push_back(code_page_858_byte(c));
}

Bytes escpos_stream(const DocumentLines& rows) {
    Bytes stream;
    append(stream, {0x1B, 0x40, 0x1B, 0x74, 0x13});
    for (const DocumentLine& row : rows) {
        // Emphasis is switched on before the text and off only after the line feed, so each bold
        // row is closed before the next row starts.
        if (row.bold) append(stream, {0x1B, 0x45, 0x01});
        encode_for_printer(row.text, stream);
        stream.push_back(0x0A);
        if (row.bold) append(stream, {0x1B, 0x45, 0x00});
    }
    // The closing sequence is written even when there are no rows.
    append(stream, {0x1B, 0x64, 0x04, 0x1D, 0x56, 0x42, 0x00});
    return stream;
}

}  // namespace tarvel
