/*
 * Tests the layout helpers that build fixed-width receipt lines: columns and millimetres per paper
 * format, greedy word wrapping, left-only centering, two-column rows, row_text cleanup and hyphen
 * separator lines. Widths are measured in code points after decomposed letters are composed. The
 * cases shown turn ill-formed bytes into U+FFFD, so accented and broken text both line up by
 * character count.
 */
#include "domain/document_layout.hpp"
#include "domain/document_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarvel {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

std::string blanks(std::size_t count) {
    return std::string(count, ' ');
}

TEST(PaperColumns, FollowTheRollWidth) {
    struct Case {
        PaperFormat paper;
        std::size_t columns;
        double width_mm;
    };
    // pdf uses the same 48 columns and 80 mm as the 80 mm roll.
    const Case cases[] = {
        {PaperFormat::thermal58, 32, 58.0},
        {PaperFormat::thermal80, 48, 80.0},
        {PaperFormat::pdf, 48, 80.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(paper_format_text(c.paper));
        EXPECT_EQ(paper_columns(c.paper), c.columns);
        EXPECT_EQ(paper_width_mm(c.paper), c.width_mm);
    }
}

TEST(WrapText, ReflowsWordsGreedilyAndCutsLongWords) {
    struct Case {
        std::string_view name;
        std::string text;
        std::size_t width;
        std::vector<std::string> lines;
    };
    const std::string word32 = repeat("a", 32);
    const std::string word70 = repeat("b", 70);
    // Any white space, including no-break and ideographic spaces, only separates words. A word
    // longer than the width is cut into width-sized pieces, and its remainder starts a line that
    // later words can join. For example, 70 b's at 32 give 32, 32 and 6, and " y mas cosas" still
    // fits after the 6; likewise 100 c's at 48 give 48, 48, then "cccc fin".
    const Case cases[] = {
        {"empty text", "", 32, {}},
        {"blanks only", "     ", 32, {}},
        {"line breaks and tabs only", "\n\t\r\n\t", 48, {}},
        {"unicode white space only", "\u00A0\u3000\u2028", 32, {}},
        {"runs of white space and line breaks join with one blank", "  uno  \ndos  ", 32, {"uno dos"}},
        {"no-break and ideographic spaces split words",
         "uno\u00A0dos\u3000tres\u2003cuatro",
         32,
         {"uno dos tres cuatro"}},
        {"word of exactly the width", word32, 32, {word32}},
        {"word of 70 at 32: two full pieces, the rest starts a line that later words join",
         word70 + " y mas cosas",
         32,
         {repeat("b", 32), repeat("b", 32), "bbbbbb y mas cosas"}},
        {"long word after a started line closes that line first",
         "ab " + repeat("x", 40),
         32,
         {"ab", repeat("x", 32), repeat("x", 8)}},
        {"reason at width 20", "Retiro para pago de proveedor", 20, {"Retiro para pago de", "proveedor"}},
        {"exact fit stays on the line", "aaa bbb", 7, {"aaa bbb"}},
        {"one column short moves the word", "aaa bbb", 6, {"aaa", "bbb"}},
        {"lengths count code points, not bytes", "ñandú ñandú", 11, {"ñandú ñandú"}},
        {"and one column less breaks", "ñandú ñandú", 10, {"ñandú", "ñandú"}},
        {"cuts fall between code points", "áéíóúñ", 4, {"áéíó", "úñ"}},
        {"width 48", repeat("c", 100) + " fin", 48, {repeat("c", 48), repeat("c", 48), "cccc fin"}},
        {"width 36 of a receipt line",
         "Producto de nombre bastante largo para una sola linea",
         36,
         {"Producto de nombre bastante largo", "para una sola linea"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wrap_text(c.text, c.width), c.lines);
    }
}

TEST(CenterText, PadsOnTheLeftOnly) {
    struct Case {
        std::string_view name;
        std::string text;
        std::size_t width;
        std::string expected;
    };
    const std::string forty = repeat("z", 40);
    // Padding is (width − length) / 2 rounded down, on the left only. For example, "abc" at 32
    // gets (32 − 3) / 2 = 14 blanks and empty text gets 16. Text as long as the width or longer is
    // neither padded nor cut.
    const Case cases[] = {
        {"three characters at 32", "abc", 32, blanks(14) + "abc"},
        {"accented capital counts as one", "ÁBC", 32, blanks(14) + "ÁBC"},
        {"odd remainder rounds down", "ab", 5, blanks(1) + "ab"},
        {"width 48", "TICKET", 48, blanks(21) + "TICKET"},
        {"exactly the width", repeat("y", 32), 32, repeat("y", 32)},
        {"longer than the width comes back whole", forty, 32, forty},
        {"empty text", "", 32, blanks(16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(center_text(c.text, c.width), c.expected);
    }
}

TEST(TwoColumns, KeepsTheRightTextWholeAndOneBlankBetween) {
    struct Case {
        std::string_view name;
        std::string left;
        std::string right;
        std::size_t width;
        std::string expected;
    };
    const std::string left26 = "abcdefghijklmnopqrstuvwxyz";
    const std::string right31 = repeat("9", 31);
    const std::string right32 = repeat("8", 32);
    const std::string right35 = repeat("7", 35);
    // The right text is kept whole and the left is cut so that one blank separates them. For
    // example, 26 letters plus "$9.999" need 26 + 1 + 6 = 33 columns at width 32, so the left is
    // cut to 25. "Subtotal" (8) and "$12.345" (7) leave 32 − 15 = 17 blanks between them.
    const Case cases[] = {
        {"subtotal fills the row", "Subtotal", "$12.345", 32, "Subtotal" + blanks(17) + "$12.345"},
        {"width 48", "Efectivo", "$1.000", 48, "Efectivo" + blanks(34) + "$1.000"},
        {"lengths adding up to the width lose one left character", left26, "$9.999", 32,
         left26.substr(0, 25) + " $9.999"},
        {"long left text is cut", repeat("L", 40), "$5", 32, repeat("L", 29) + " $5"},
        {"right text of width minus one", "TOTAL", right31, 32, " " + right31},
        {"right text of the width", "TOTAL", right32, 32, right32},
        {"right text wider than the paper", "TOTAL", right35, 32, right35},
        {"code points, not bytes, are counted", "Año", "€5", 10, "Año" + blanks(5) + "€5"},
        {"cut between code points", "ñññññ", "12345", 8, "ññ 12345"},
        {"empty left", "", "$100", 8, blanks(4) + "$100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string row = two_columns(c.left, c.right, c.width);
        EXPECT_EQ(row, c.expected);
    }
}

TEST(DocumentLayout, IllFormedInputComesBackWellFormed) {
    // Each bad byte or cut sequence becomes one U+FFFD that counts as one column, so "\xFF"
    // centred at 3 gets (3 − 1) / 2 = 1 blank.
    const std::string replacement = "\uFFFD";
    EXPECT_EQ(center_text("\xFF", 3), " " + replacement);
    EXPECT_EQ(two_columns("a\xC3", "b", 4), "a" + replacement + " b");
    EXPECT_EQ(wrap_text("x\xE2\x82 y", 32), std::vector<std::string>{"x" + replacement + " y"});
}

// "n" + U+0303 and "e" + U+0301, as a keyboard or another program may write them.
constexpr std::string_view kDecomposed = "Pin\u0303a cafe\u0301";

TEST(DocumentLayout, TextTypedDecomposedIsComposedBeforeItIsMeasured) {
    // Composed, "Piña café" is 9 code points: centering at 13 adds 2 blanks, and with "$1" the row
    // needs 9 + 2, leaving 2 blanks between.
    EXPECT_EQ(center_text(kDecomposed, 13), "  Piña café");
    EXPECT_EQ(two_columns(kDecomposed, "$1", 13), "Piña café  $1");
    EXPECT_EQ(wrap_text(kDecomposed, 4), (std::vector<std::string>{"Piña", "café"}));
}

TEST(RowText, ABlankForWhiteSpaceAQuestionMarkForOtherControlsAndComposedLetters) {
    struct Case {
        std::string_view name;
        std::string text;
        std::string row;
    };
    // Line breaks, tabs, form feeds, U+0085, Unicode line and paragraph separators and no-break
    // spaces become one blank. Other control characters, including NUL, DEL and U+009B, become
    // "?".
    const Case cases[] = {
        {"line break in a reference", "Tarjeta V-1\nTOTAL $0", "Tarjeta V-1 TOTAL $0"},
        {"tab, carriage return, form feed", "a\tb\rc\fd", "a b c d"},
        {"unicode line and paragraph separators, no-break space", "a\u2028b\u2029c\u00A0d", "a b c d"},
        {"other controls",
         "a\x07"
         "b\x1B"
         "c\x7F"
         "d\u0085e\u009B",
         "a?b?c?d e?"},
        {"a nul inside", std::string("a\0b", 3), "a?b"},
        {"decomposed letters", std::string(kDecomposed), "Piña café"},
        {"ill-formed bytes", "a\xFF", "a\uFFFD"},
        {"plain text unchanged", "Atendió: Marta Gómez", "Atendió: Marta Gómez"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(row_text(c.text), c.row);
    }
}

TEST(SeparatorLine, IsTheWidthInHyphensAndNotBold) {
    // The line is exactly width hyphens long and not bold.
    EXPECT_EQ(separator_line(32), (DocumentLine{repeat("-", 32), false}));
    EXPECT_EQ(separator_line(48), (DocumentLine{repeat("-", 48), false}));
}

}  // namespace
}  // namespace tarvel
