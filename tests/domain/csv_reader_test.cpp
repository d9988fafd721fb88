/*
 * Tests CsvReader, which yields records one at a time from text with a given separator and marks a
 * record unreadable when its quote is never closed. records_of flattens each record into one
 * string so that cases compare as plain lists. Further tests check that detect_csv_separator picks
 * the separator from the first line, that skip_byte_order_mark strips exactly one mark, and that
 * text written by CsvWriter reads back to the trimmed original fields.
 */
#include "domain/csv_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "domain/csv_writer.hpp"
#include "domain/unicode_text.hpp"

namespace tarvel {
namespace {

// Each record as its fields joined by "|", with " (unreadable)" after a record that is not readable.
std::vector<std::string> records_of(std::string_view text, char separator) {
    std::vector<std::string> shown;
    CsvReader reader(text, separator);
    // next returns an empty value once the text is used up, which ends the loop.
    while (const auto record = reader.next()) {
        std::string joined;
        // Joining with "|" keeps empty fields visible: a line of two separators shows as "||",
        // which is three empty fields.
        for (std::size_t i = 0; i < record->fields.size(); ++i) joined += (i ? "|" : "") + record->fields[i];
        if (!record->readable) joined += " (unreadable)";
        shown.push_back(joined);
    }
    return shown;
}

TEST(CsvReader, ReadsTheDialectRecordByRecord) {
    struct Case {
        std::string_view name;
        std::string_view text;
        std::vector<std::string> records;
    };
    // A quote opens a quoted field only as the field's very first character. Text after the
    // closing quote is appended as it is. Empty lines give no record, but a line of blanks gives
    // one empty field.
    const Case cases[] = {
        {"line feeds", "a;b\nc;d\n", {"a|b", "c|d"}},
        {"no final line break", "a;b\nc;d", {"a|b", "c|d"}},
        {"carriage returns and pairs end records alike", "a\rb\r\nc\n", {"a", "b", "c"}},
        {"empty lines are no records", "\n\na\r\n\r\n\rb\n\n", {"a", "b"}},
        {"a line of blanks is a record", "a\n  \nb", {"a", "", "b"}},
        {"a line of separators is a record", "a\n;;\nb", {"a", "||", "b"}},
        {"fields are trimmed of Unicode white space", " a \t; \u00A0b\u3000\n", {"a|b"}},
        {"the other separator is an ordinary character", "1,5;x", {"1,5|x"}},
        {"separator at the end adds an empty field", "a;\n", {"a|"}},
        {"quoted separator and line breaks", "\"a;b\r\nc\";d\n", {"a;b\r\nc|d"}},
        {"doubled quotes inside quotes", "\"di \"\"hola\"\"\";x", {"di \"hola\"|x"}},
        {"quoted field trimmed", "\" a \";b", {"a|b"}},
        {"empty quoted field", "\"\";b", {"|b"}},
        {"text after the closing quote is kept", "\"ab\"cd;e\n\"x\" \"y\";z", {"abcd|e", "x \"y\"|z"}},
        {"quote inside an unquoted field is ordinary", "pulgada 3\";b", {"pulgada 3\"|b"}},
        {"quote after leading blanks is ordinary", " \"a;b\"", {"\"a|b\""}},
        {"unterminated quote runs to the end", "a;b\n\"c;d\ne;f", {"a|b", "c;d\ne;f (unreadable)"}},
        {"unterminated after a doubled quote", "x;\"a\"\"", {"x|a\" (unreadable)"}},
        {"empty text", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(records_of(c.text, ';'), c.records);
    }
    // With ',' as the separator, ';' is ordinary text, and a quoted comma stays inside its field.
    EXPECT_EQ(records_of("a,\"b,c\";d", ','), (std::vector<std::string>{"a|b,c;d"}));
}

TEST(CsvReader, ChoosesTheSeparatorFromTheFirstLineOnly) {
    struct Case {
        std::string_view text;
        char separator;
    };
    // The character that occurs more often in the first line wins. A tie gives ';', and a line
    // with neither gives ','. Quotes are not taken into account.
    const Case cases[] = {
        {"nombre,precio;unidad", ';'},        // one of each
        {"nombre;precio,unidad,costo", ','},  // more commas
        {"nombre;precio\na,b,c,d,e", ';'},    // later lines play no part
        {"nombre\r\na;b", ','},               // neither
        {"\"a;b\",c", ';'},                   // quotes play no part
        {"", ','},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(detect_csv_separator(c.text), c.separator);
    }
}

TEST(CsvReader, SkipsOneByteOrderMarkOnly) {
    EXPECT_EQ(skip_byte_order_mark("\xEF\xBB\xBFnombre"), "nombre");
    EXPECT_EQ(skip_byte_order_mark("\xEF\xBB\xBF\xEF\xBB\xBFnombre"), "\xEF\xBB\xBFnombre");
    EXPECT_EQ(skip_byte_order_mark("nombre"), "nombre");
    // A mark cut short is not a mark, so the bytes stay as they are.
    EXPECT_EQ(skip_byte_order_mark("\xEF\xBB"), "\xEF\xBB");
}

// Whatever the writer quotes, the reader takes back as it was written, trimmed.
TEST(CsvReader, ReadsBackWhatTheWriterWrote) {
    // These fields cover what forces quoting: separators, quotes and line breaks. Surrounding
    // blanks are expected back trimmed.
    const std::string_view fields[] = {
        "plain", "", "  blancos  ", "1,5", "=SUMA(A1)", "a;b", "di \"hola\"", "línea\nnueva", "retorno\r"};
    for (const std::string_view field : fields) {
        SCOPED_TRACE(field);
        CsvWriter writer(';');
        writer.write_record({field, "x"});
        // finish consumes the writer and yields text only on success, so the assertion stops this
        // case if writing failed.
        const auto text = std::move(writer).finish();
        ASSERT_TRUE(text);
        const auto record = CsvReader(*text, ';').next();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->fields, (std::vector<std::string>{std::string(trim_white_space(field)), "x"}));
    }
}

}  // namespace
}  // namespace tarvel
