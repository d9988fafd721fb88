/*
 * Tests the UTF-8 text helpers: trimming and removing Unicode white space, the well-formedness
 * check, scalar-value counting, full case mapping, search normalization, empty-to-absent trimming
 * and the too-long message. Ill-formed input is read with replacement characters, so each helper
 * returns well-formed text. Two bytes of a cut three-byte character count as one replacement, but
 * the three bytes of an encoded surrogate count as three.
 */
#include "domain/unicode_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace tarvel {
namespace {

// The UTF-8 form of U+FFFD.
constexpr std::string_view kReplacement = "\uFFFD";

struct TextCase {
    std::string_view name;
    std::string_view input;
    std::string_view expected;
};

// Tab, line feed, vertical tab, form feed and carriage return are white space, but controls from
// 0x1C onward, the zero-width space and the byte-order mark are not. Only leading and trailing
// runs are removed.
TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    const TextCase cases[] = {
        {"ascii blanks", "  hola \t\r\n", "hola"},
        {"ascii controls past carriage return are no white space", "\v\fhola\x1C\x1F", "hola\x1C\x1F"},
        {"no-break space and ideographic space", "\u00A0hola\u3000", "hola"},
        {"line and paragraph separators", "\u2028hola mundo\u2029", "hola mundo"},
        {"next line, ogham and narrow spaces", "\u0085\u1680x\u202F\u205F\u2003", "x"},
        {"inner white space stays", " a\u00A0 b ", "a\u00A0 b"},
        {"zero width space is not white space", "\u200Bhola\u200B", "\u200Bhola\u200B"},
        {"byte order mark is not white space", "\uFEFFhola", "\uFEFFhola"},
        {"only white space", " \u3000\u00A0\t", ""},
        {"empty", "", ""},
        {"multi-byte text untouched", " ñandú 日本 😀 ", "ñandú 日本 😀"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trim_white_space(c.input), c.expected);
    }
}

// Overlong forms, encoded surrogates, values above U+10FFFF, lone continuation bytes, cut
// sequences and the byte 0xFF are all refused.
TEST(IsWellFormedUtf8, RefusesEveryIllFormedSequence) {
    struct Case {
        std::string_view name;
        std::string_view bytes;
        bool well_formed;
    };
    const Case cases[] = {
        {"empty", "", true},
        {"one to four bytes", "a\u00F1\u65E5\U0001F600", true},
        {"lone continuation byte", "a\x80", false},
        {"truncated sequence at the end", "\xE6\x97", false},
        {"overlong encoding of a slash", "\xC0\xAF", false},
        {"encoded surrogate", "\xED\xA0\x80", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
        {"byte never used", "\xFF", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_well_formed_utf8(c.bytes), c.well_formed);
    }
}

TEST(CharCount, CountsScalarValuesNotBytes) {
    struct Case {
        std::string_view input;
        std::size_t count;
    };
    // The embedded zero needs an explicit length of 3, since a plain literal would end at it; it
    // then counts as one value.
    const Case cases[] = {
        {"", 0},
        {"hola", 4},
        {"ñandú", 5},
        {"日本語", 3},
        {"😀😀", 2},
        {"e\u0301", 2},  // a combining accent is a scalar value of its own
        {"\u00A0", 1},
        {std::string_view("a\0b", 3), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(char_count(c.input), c.count);
    }
}

TEST(CaseMapping, UsesFullUnicodeMappingsWithoutLanguageTailoring) {
    struct Case {
        std::string_view input;
        std::string_view lower;
        std::string_view upper;
    };
    const Case cases[] = {
        {"ẞ", "ß", "ẞ"},
        {"ß", "ß", "SS"},
        {"İ", "i\u0307", "İ"},
        {"i", "i", "I"},
        {"I", "i", "I"},
        {"Σ", "σ", "Σ"},
        {"ΟΔΟΣ", "οδος", "ΟΔΟΣ"},
        {"ﬁ", "ﬁ", "FI"},
        {"Árbol Ñandú", "árbol ñandú", "ÁRBOL ÑANDÚ"},
        {"Ǆ", "ǆ", "Ǆ"},
        {"日本 123", "日本 123", "日本 123"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(to_lower(c.input), c.lower);
        EXPECT_EQ(to_upper(c.input), c.upper);
    }
}

TEST(NormalizeSearchText, TrimsLowersAndFoldsOnlyTheListedAccents) {
    // Lowering happens before the fold, and the fold covers only grave, acute, circumflex and
    // diaeresis on a, e, i, o, u plus ñ. Other accented letters are only lowered, and a combining
    // accent stays. Each capital sigma becomes σ even at a word's end, unlike to_lower.
    const TextCase cases[] = {
        {"trim and lower", "\u00A0 ÁRBOL Ñandú\u3000", "arbol nandu"},
        {"fold table, lower case", "àáâä èéêë ìíîï ñ òóôö ùúûü", "aaaa eeee iiii n oooo uuuu"},
        {"fold table, upper case", "ÀÁÂÄ ÈÉÊË ÌÍÎÏ Ñ ÒÓÔÖ ÙÚÛÜ", "aaaa eeee iiii n oooo uuuu"},
        {"other letters stay", "ãåæçõøÿ", "ãåæçõøÿ"},
        {"other capitals only lower", "ÃÅÆÇÕØ", "ãåæçõø"},
        {"a decomposed accent stays", "Cafe\u0301", "cafe\u0301"},
        {"lower case before the fold", "İ", "i\u0307"},
        {"capital sigma lowers alone, even word-final", "ΟΔΟΣ", "οδοσ"},
        {"a final small sigma stays", "οδος", "οδος"},
        {"inner white space stays", "Pan  Integral", "pan  integral"},
        {"ascii only", "\t Pan-Integral_500G \r\n", "pan-integral_500g"},
        {"empty after trimming", " \u2028 ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalize_search_text(c.input), c.expected);
    }
}

TEST(IllFormedUtf8, ReadsAsReplacementCharactersAndNeverPassesThrough) {
    const std::string lone_byte = "a\xFF" "b";
    const std::string cut_sequence = "\xE6\x97";  // the first two bytes of a three-byte character
    const std::string encoded_surrogate = "\xED\xA0\x80";
    const std::string replacement(kReplacement);

    EXPECT_EQ(char_count(lone_byte), 3u);
    EXPECT_EQ(char_count(cut_sequence), 1u);
    EXPECT_EQ(char_count(encoded_surrogate), 3u);
    EXPECT_EQ(trim_white_space(" " + lone_byte + " "), "a" + replacement + "b");
    EXPECT_EQ(trim_white_space(cut_sequence), replacement);
    EXPECT_EQ(to_lower("A" + cut_sequence), "a" + replacement);
    EXPECT_EQ(to_upper(lone_byte), "A" + replacement + "B");
    EXPECT_EQ(normalize_search_text("É\xC3"), "e" + replacement);
    // Even a single invalid byte comes back as a present value holding one replacement character,
    // not as absent.
    EXPECT_EQ(trimmed_or_none("\xC0"), replacement);
    EXPECT_EQ(remove_white_space(" a\xFF b"), "a" + replacement + "b");
    // The two extra cases are an overlong zero and a value above U+10FFFF.
    for (const std::string& ill_formed : {lone_byte, cut_sequence, encoded_surrogate, std::string("\xC0\x80"),
                                          std::string("\xF4\x90\x80\x80")}) {
        SCOPED_TRACE(ill_formed);
        EXPECT_FALSE(is_well_formed_utf8(ill_formed));
    }
    EXPECT_TRUE(is_well_formed_utf8("ñandú 日本 😀 \U0010FFFF"));
}

TEST(RemoveWhiteSpace, DropsEveryUnicodeWhiteSpaceCharacter) {
    // Uses the same white-space set as trimming but removes it everywhere. The vertical tab goes,
    // while 0x1C and the zero-width space stay.
    EXPECT_EQ(remove_white_space(" $ 12\u00A0500\t,00\u3000"), "$12500,00");
    EXPECT_EQ(remove_white_space(" $ 12 500\v,00\x1C"), "$12500,00\x1C");
    EXPECT_EQ(remove_white_space("\u200Bsin\u200Bcambio"), "\u200Bsin\u200Bcambio");
    EXPECT_EQ(remove_white_space(""), "");
}

TEST(TrimmedOrNone, AnEmptyTextAfterTrimmingIsAbsent) {
    struct Case {
        std::string_view input;
        std::optional<std::string> expected;
    };
    // Only text that trims to nothing is absent; a zero-width space is not white space, so it
    // survives.
    const Case cases[] = {
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"\u3000\u00A0\n", std::nullopt},
        {" Calle 5 ", "Calle 5"},
        {"\u200B", "\u200B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(trimmed_or_none(c.input), c.expected);
    }
}

TEST(TooLongMessage, NamesTheLabelAndTheLimitInPlainDigits) {
    // The limit is written in plain digits, so 1000 gets no thousands separator, unlike the money
    // figures in the sale messages.
    EXPECT_EQ(too_long_message("El nombre", 120), "El nombre no puede pasar de 120 caracteres.");
    EXPECT_EQ(too_long_message("La nota", 1000), "La nota no puede pasar de 1000 caracteres.");
}

}  // namespace
}  // namespace tarvel
