/*
 * Checks the PDF built from document rows, mostly by reading it as text: the page box, the content
 * stream, the character conversion and the cross-reference table. Helpers cut out the content
 * stream and the MediaBox. One test writes the file to a temporary folder and reads it back
 * through popen with the poppler tools pdfinfo and pdftotext, so that test needs both installed.
 * Page width follows the paper width in millimetres, and page height grows with the number of
 * rows.
 */
#include "application/documents/pdf_renderer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>

#include "domain/document_layout.hpp"
#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

std::string text_of(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The text between "stream\n" and "endstream".
std::string content_of(const std::string& pdf) {
    // 7 is the length of "stream\n". The content ends at the first "endstream", so the document is
    // taken to hold a single stream.
    const auto start = pdf.find("stream\n") + 7;
    return pdf.substr(start, pdf.find("endstream") - start);
}

std::string media_box_of(const std::string& pdf) {
    std::smatch match;
    // A failed match is recorded rather than thrown, so the test goes on with an empty capture.
    EXPECT_TRUE(std::regex_search(pdf, match, std::regex(R"(/MediaBox \[([^\]]*)\])")));
    return match[1];
}

// Runs a poppler tool on the file and answers what it printed.
std::string run_tool(const std::string& command_line) {
    std::string output;
    // pclose must report status 0, so a missing tool or a failing command fails the test; whatever
    // output was read up to that point is still returned.
    FILE* pipe = ::popen(command_line.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
        output.append(buffer, read);
    EXPECT_EQ(::pclose(pipe), 0) << command_line;
    return output;
}

std::string write_pdf(const TempDir& folder, const Bytes& pdf) {
    const std::string path = (folder / "document.pdf").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
    return path;
}

TEST(RenderPdf, EmptyDocumentIsAValidPageOfOneRowHeight) {
    const std::string pdf = text_of(render_pdf({}, 80.0));
    EXPECT_TRUE(pdf.starts_with("%PDF-1.4\n"));
    // 80 mm is 226.77 points (80 / 25.4 × 72). The height 32.60 is one row's worth: 14 points
    // below the baseline plus 18.60 above it.
    EXPECT_EQ(media_box_of(pdf), "0 0 226.77 32.60");
    EXPECT_NE(pdf.find("<< /Length 0 >>\nstream\nendstream\n"), std::string::npos);
    EXPECT_TRUE(pdf.ends_with("%%EOF\n"));
}

TEST(RenderPdf, RowsGoDownTheTallPageAndEndAtFourteenPoints) {
    DocumentLines rows;
    for (int i = 0; i < 10; ++i) rows.push_back({"Fila " + std::to_string(i), i == 0});
    const std::string pdf = text_of(render_pdf(rows, 58.0));
    // Rows sit 8.60 points apart, from 91.40 down to 14.00, so the height is 14 + 9 × 8.60 + 18.60
    // = 110.00. The bold first row uses /F2 and the other rows use /F1.
    EXPECT_EQ(media_box_of(pdf), "0 0 164.41 110.00");
    const std::string expected_content =
        "BT /F2 7 Tf 12 91.40 Td (Fila 0) Tj ET\n"
        "BT /F1 7 Tf 12 82.80 Td (Fila 1) Tj ET\n"
        "BT /F1 7 Tf 12 74.20 Td (Fila 2) Tj ET\n"
        "BT /F1 7 Tf 12 65.60 Td (Fila 3) Tj ET\n"
        "BT /F1 7 Tf 12 57.00 Td (Fila 4) Tj ET\n"
        "BT /F1 7 Tf 12 48.40 Td (Fila 5) Tj ET\n"
        "BT /F1 7 Tf 12 39.80 Td (Fila 6) Tj ET\n"
        "BT /F1 7 Tf 12 31.20 Td (Fila 7) Tj ET\n"
        "BT /F1 7 Tf 12 22.60 Td (Fila 8) Tj ET\n"
        "BT /F1 7 Tf 12 14.00 Td (Fila 9) Tj ET\n";
    EXPECT_EQ(content_of(pdf), expected_content);
    EXPECT_NE(pdf.find("<< /Length " + std::to_string(expected_content.size()) + " >>"), std::string::npos);
}

TEST(RenderPdf, LastRowSitsAtFourteenPointsWhateverTheLength) {
    for (const std::size_t count : {1u, 2u, 37u, 250u}) {
        SCOPED_TRACE(count);
        const DocumentLines rows(count, DocumentLine{"x", false});
        const std::string content = content_of(text_of(render_pdf(rows, 80.0)));
        // Searching backwards from size − 2 skips the final line feed, so the match lands at the
        // start of the last row's line.
        const auto last_line = content.substr(content.rfind("BT ", content.size() - 2));
        EXPECT_EQ(last_line, "BT /F1 7 Tf 12 14.00 Td (x) Tj ET\n");
    }
}

TEST(RenderPdf, ConvertsTextToSingleLatinOneBytesAndEscapes) {
    struct Case {
        std::string_view name;
        std::string_view text;
        std::string_view drawn;
    };
    // Latin-1 letters go in as single bytes, and "(", ")" and "\" get a backslash so they cannot
    // end or break the string. Anything outside Latin-1, and any control, becomes "?".
    const Case cases[] = {
        {"parentheses and backslash are escaped", "(a) \\ b", "\\(a\\) \\\\ b"},
        {"latin-1 letters are one byte each", "ñá°Ñ", "\xF1\xE1\xB0\xD1"},
        {"no-break space is latin-1", "a\u00A0b",
         "a\xA0"
         "b"},
        {"euro sign and arrow have no byte", "€ → 5", "? ? 5"},
        {"controls and C1 controls", "a\tb\u0085c\x7F", "a?b?c?"},
        {"outside the basic plane", "😀", "?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string content = content_of(text_of(render_pdf({{std::string(c.text), false}}, 80.0)));
        EXPECT_EQ(content, "BT /F1 7 Tf 12 14.00 Td (" + std::string(c.drawn) + ") Tj ET\n");
    }
}

TEST(RenderPdf, CrossReferenceOffsetsPointAtTheirObjects) {
    const std::string pdf = text_of(render_pdf({{"TOTAL (con IVA)", true}, {"ñandú", false}}, 58.0));
    // The + 1 steps over the line feed before "xref", and 10 is the length of "startxref\n", so
    // the number that follows must equal the xref offset.
    const auto xref = pdf.find("\nxref\n") + 1;
    const auto startxref = pdf.find("startxref\n");
    EXPECT_EQ(std::stoul(pdf.substr(startxref + 10)), xref);

    std::istringstream table(pdf.substr(xref));
    std::string line;
    std::getline(table, line);
    EXPECT_EQ(line, "xref");
    std::getline(table, line);
    // "0 7" covers object 0, the free entry, plus objects 1 to 6. Each entry is 20 bytes, so its
    // line without the line feed is 19.
    EXPECT_EQ(line, "0 7");
    std::getline(table, line);
    EXPECT_EQ(line, "0000000000 65535 f ");
    for (int object = 1; object <= 6; ++object) {
        SCOPED_TRACE(object);
        std::getline(table, line);
        ASSERT_EQ(line.size(), 19u);  // 20 bytes with the line feed
        EXPECT_TRUE(line.ends_with(" 00000 n "));
        const auto offset = std::stoul(line.substr(0, 10));
        // Each offset must land exactly on "N 0 obj\n". With only line feeds in the file, every
        // line end counts as one byte.
        EXPECT_EQ(pdf.substr(offset, std::to_string(object).size() + 7), std::to_string(object) + " 0 obj\n");
    }
    EXPECT_EQ(pdf.find("\r"), std::string::npos);
    EXPECT_NE(pdf.find("/F1 5 0 R /F2 6 0 R"), std::string::npos);
    EXPECT_NE(
        pdf.find("5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>"),
        std::string::npos);
    EXPECT_NE(
        pdf.find(
            "6 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold /Encoding /WinAnsiEncoding >>"),
        std::string::npos);
}

TEST(RenderPdf, PopplerReadsBackTheRowsAndThePageSize) {
    struct Case {
        std::string_view name;
        PaperFormat paper;
        std::string_view page_size;
    };
    const Case cases[] = {
        {"58 mm", PaperFormat::thermal58, "164.41 x 58.4 pts"},
        {"80 mm", PaperFormat::thermal80, "226.77 x 58.4 pts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t width = paper_columns(c.paper);
        const DocumentLines rows = {
            {center_text("MI TIENDA", width), true},
            {two_columns("Café x2", "$3.000", width), false},
            separator_line(width),
            {two_columns("TOTAL", "$3.000", width), true},
        };
        TempDir folder;
        const std::string path = write_pdf(folder, render_pdf(rows, paper_width_mm(c.paper)));

        const std::string info = run_tool("pdfinfo '" + path + "'");
        // With four rows the height is 32.60 + 3 × 8.60 = 58.4 points, which pdfinfo prints with
        // one decimal.
        EXPECT_TRUE(std::regex_search(info, std::regex("Page size: +" + std::string(c.page_size) + "\n")))
            << info;

        std::istringstream text(run_tool("pdftotext -layout '" + path + "' -"));
        std::vector<std::string> read_back;
        for (std::string line; std::getline(text, line);) {
            while (!line.empty() && (line.back() == ' ' || line.back() == '\f')) line.pop_back();
            if (!line.empty()) read_back.push_back(line);
        }
        std::vector<std::string> expected;
        for (const auto& row : rows) expected.push_back(row.text);
        ASSERT_EQ(read_back.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(read_back[i], expected[i]);
        }
    }
}

TEST(RenderPdf, FileStartsWithThePdfSignatureBytes) {
    const Bytes pdf = render_pdf({{"x", false}}, 58.0);
    ASSERT_GE(pdf.size(), 4u);
    // The first four bytes are compared as raw values of the byte buffer, with no conversion to
    // text.
    EXPECT_EQ(Bytes(pdf.begin(), pdf.begin() + 4), (Bytes{37, 80, 68, 70}));
}

}  // namespace
}  // namespace tarvel
