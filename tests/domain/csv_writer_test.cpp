/*
 * Tests CsvWriter, which quotes a field only when it holds the writer's own separator, a double
 * quote or a line break. It doubles inner quotes, ends each record with a line feed and writes no
 * byte order mark. finish consumes the writer and fails with an internal error when a written
 * field is not valid UTF-8.
 */
#include "domain/csv_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tarvel {
namespace {

TEST(CsvWriter, QuotesOnlyFieldsThatNeedItAndEndsEveryRecordWithALineFeed) {
    struct Case {
        std::string_view name;
        std::string_view field;
        std::string_view written;
    };
    // A comma is quoted here only because ',' is this writer's separator. Blanks and semicolons
    // need no quoting.
    const Case cases[] = {
        {"plain text", "Pan tajado", "Pan tajado"},
        {"empty", "", ""},
        {"negative amount", "-300", "-300"},
        {"decimal comma", "1,5", "\"1,5\""},
        {"double quotes doubled", "Queso \"doble crema\"", "\"Queso \"\"doble crema\"\"\""},
        {"line feed", "a\nb", "\"a\nb\""},
        {"carriage return", "a\rb", "\"a\rb\""},
        {"semicolon is no separator here", "a;b", "a;b"},
        {"surrounding blanks kept", " x ", " x "},
        {"accents", "Leña", "Leña"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CsvWriter csv(',');
        csv.write_record({"A", c.field, "B"});
        // Placing each field between "A" and "B" makes the expected text show exactly how the
        // middle field is written.
        EXPECT_EQ(std::move(csv).finish().value(), "A," + std::string(c.written) + ",B\n");
    }
}

TEST(CsvWriter, HeaderAloneAndSeveralRecordsWithoutAByteOrderMark) {
    CsvWriter header(',');
    header.write_record({"Producto", "Cantidad"});
    EXPECT_EQ(std::move(header).finish().value(), "Producto,Cantidad\n");

    CsvWriter semicolons(';');
    semicolons.write_record({"a,b", "c;d"});
    // A record with one empty field comes out as a bare line feed.
    semicolons.write_record({""});
    EXPECT_EQ(std::move(semicolons).finish().value(), "a,b;\"c;d\"\n\n");
}

TEST(CsvWriter, TextThatIsNotUtf8IsAnInternalError) {
    CsvWriter csv(',');
    // An incomplete UTF-8 sequence makes finish fail instead of returning text.
    csv.write_record({"Pan", "\xC3"});
    const auto text = std::move(csv).finish();
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), AppError::internal("el CSV no es UTF-8 válido"));
}

}  // namespace
}  // namespace tarvel
