/*
 * Tests text_file_as_utf8. Input that is entirely well-formed UTF-8 is returned unchanged,
 * byte-order mark included. Any other input is read byte by byte as Windows-1252, with the bytes
 * that code page leaves unassigned mapped to the C1 control character of the same number.
 */
#include "domain/text_file_encoding.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace tarvel {
namespace {

struct EncodingCase {
    std::string_view name;
    std::string_view bytes;
    std::string_view text;
};

TEST(TextFileAsUtf8, KeepsUtf8AndReadsAnythingElseAsWindows1252) {
    // Empty input gives empty output. A UTF-8 sequence cut at the end counts as invalid, just like
    // a stray byte.
    const EncodingCase cases[] = {
        {"utf-8 stays as it is", "Pi\xC3\xB1" "a;4500\n", "Piña;4500\n"},
        {"utf-8 with its byte-order mark keeps the mark", "\xEF\xBB\xBFnombre", "\xEF\xBB\xBFnombre"},
        {"plain ascii", "nombre;precio\r\n", "nombre;precio\r\n"},
        {"accents and eñe", "Pi\xF1" "a, caf\xE9, lim\xF3n, \xC1" "guila", "Piña, café, limón, Águila"},
        {"euro sign and typographic quotes", "10 \x80 \x93" "x\x94 \xAB" "y\xBB", "10 € “x” «y»"},
        {"the unassigned bytes as the control characters of the same number", "\x81\x8D\x8F\x90\x9D",
         "\u0081\u008D\u008F\u0090\u009D"},
        // One stray byte makes the whole file Windows-1252, also where it looked like UTF-8.
        {"mixed bytes", "\xC3\xB1 \xF1", "Ã± ñ"},
        {"a cut utf-8 sequence at the end", "Caf\xC3", "CafÃ"},
        {"empty", "", ""},
    };
    for (const auto& [name, bytes, text] : cases) EXPECT_EQ(text_file_as_utf8(bytes), text) << name;
}

}  // namespace
}  // namespace tarvel
