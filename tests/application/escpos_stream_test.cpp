/*
 * Checks the ESC/POS byte stream built from document rows, and the text encoder beneath it, by
 * comparing whole byte buffers. Every expected stream is kStart, then each row's encoded text and
 * a line feed, then kEnd; bold rows add emphasis bytes around their text. Text is encoded to code
 * page 858 one byte per code point, and any code point without a byte becomes 0x3F.
 */
#include "application/documents/escpos_stream.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "domain/document_layout.hpp"

namespace tarvel {
namespace {

using namespace std::string_view_literals;

Bytes bytes(std::initializer_list<std::uint8_t> values) {
    return Bytes(values);
}

// Takes the left operand by value, so chains such as kStart + row + kEnd build a new buffer and
// leave the constants untouched.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes ascii(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

Bytes repeated(std::uint8_t value, std::size_t count) {
    return Bytes(count, value);
}

const Bytes kStart = bytes({0x1B, 0x40, 0x1B, 0x74, 0x13});
const Bytes kEnd = bytes({0x1B, 0x64, 0x04, 0x1D, 0x56, 0x42, 0x00});

TEST(EncodeForPrinter, WritesOneCodePage858BytePerCodePoint) {
    struct Case {
        std::string_view name;
        std::string_view text;
        Bytes expected;
    };
    // The sv suffix on the control-character case keeps the embedded "\x00" inside the view, where
    // a plain literal would end at it. In the ill-formed case the lone lead byte yields a single
    // 0x3F.
    const Case cases[] = {
        {"printable ascii as it is", "Total $1.000 (x2)", ascii("Total $1.000 (x2)")},
        {"Año", "Año", bytes({0x41, 0xA4, 0x6F})},
        {"euro sign and a blank", "€ ", bytes({0xD5, 0x20})},
        {"lower case letters", "áéíóúñü", bytes({0xA0, 0x82, 0xA1, 0xA2, 0xA3, 0xA4, 0x81})},
        {"capital letters", "ÁÉÍÓÚÑÜ", bytes({0xB5, 0x90, 0xD6, 0xE0, 0xE9, 0xA5, 0x9A})},
        {"signs", "¡¿°", bytes({0xAD, 0xA8, 0xF8})},
        {"arrow, c cedilla, no-break space", "→ç\u00A0", bytes({0x3F, 0x3F, 0x3F})},
        {"printable in 858 but not translated", "à«»ö", bytes({0x3F, 0x3F, 0x3F, 0x3F})},
        {"outside the basic plane", "😀", bytes({0x3F})},
        {"C1 control", "\u0085", bytes({0x3F})},
        {"control characters never become printer commands",
         "a\x1B@\tb\x1D\x7F\x00"
         "c"sv,
         bytes({0x61, 0x3F, 0x40, 0x3F, 0x62, 0x3F, 0x3F, 0x3F, 0x63})},
        {"ill-formed utf-8", "a\xC3", bytes({0x61, 0x3F})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream;
        encode_for_printer(c.text, stream);
        EXPECT_EQ(stream, c.expected);
    }
}

// 12 is kStart's 5 bytes plus kEnd's 7, with no row bytes between them.
TEST(EscposStream, EmptyDocumentIsTwelveBytes) {
    EXPECT_EQ(escpos_stream({}), kStart + kEnd);
    EXPECT_EQ(escpos_stream({}).size(), 12u);
}

// Emphasis is switched on before the text and switched off only after the row's line feed.
TEST(EscposStream, BoldRowIsWrappedInEmphasisAfterItsLineFeed) {
    EXPECT_EQ(
        escpos_stream({{"TOTAL", true}}),
        kStart + bytes({0x1B, 0x45, 0x01, 0x54, 0x4F, 0x54, 0x41, 0x4C, 0x0A, 0x1B, 0x45, 0x00}) + kEnd);
}

TEST(EscposStream, SmallDocumentOnBothRolls) {
    struct Case {
        std::string_view name;
        std::size_t width;
    };
    for (const Case c : {Case{"58 mm", 32}, Case{"80 mm", 48}}) {
        SCOPED_TRACE(c.name);
        const DocumentLines rows = {
            {center_text("Año Ñandú", c.width), true},
            {two_columns("Café", "€5", c.width), false},
            separator_line(c.width),
            {"áéíóúñÑ€", false},
            {"a\tb\x1B@", false},
            {"→ ç", false},
        };
        // "Año Ñandú" is 9 code points, so the 32-column title gets 11 leading blanks and the
        // 48-column one gets 19. The two-column row holds 6 code points, which leaves 26 or 42
        // blanks between its columns. In "a\tb\x1B@" the tab and the escape each become 0x3F while
        // the "@" stays, so no command sequence survives.
        const Bytes expected =
            kStart +
            // centred bold title: (width - 9) / 2 blanks
            bytes({0x1B, 0x45, 0x01}) + repeated(0x20, (c.width - 9) / 2) +
            bytes({0x41, 0xA4, 0x6F, 0x20, 0xA5, 0x61, 0x6E, 0x64, 0xA3, 0x0A, 0x1B, 0x45, 0x00}) +
            // two columns: 4 + 2 characters, the rest blanks
            bytes({0x43, 0x61, 0x66, 0x82}) + repeated(0x20, c.width - 6) + bytes({0xD5, 0x35, 0x0A}) +
            repeated(0x2D, c.width) + bytes({0x0A}) +
            bytes({0xA0, 0x82, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xD5, 0x0A}) +
            bytes({0x61, 0x3F, 0x62, 0x3F, 0x40, 0x0A}) + bytes({0x3F, 0x20, 0x3F, 0x0A}) + kEnd;
        EXPECT_EQ(escpos_stream(rows), expected);
    }
}

TEST(EscposStream, RowsWiderThanThePaperAreSentWhole) {
    // At 40 columns this row is wider than both 32 and 48, yet it is neither cut nor wrapped.
    const std::string wide(40, 'W');
    EXPECT_EQ(escpos_stream({{wide, false}}), kStart + ascii(wide) + bytes({0x0A}) + kEnd);
}

}  // namespace
}  // namespace tarvel
