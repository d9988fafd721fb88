// Any text a user typed, laid out by the document helpers and turned into a receipt printer's job and a
// PDF: the layout keeps its widths, the ESC/POS job holds no control byte but its own commands (a row
// can never reach the printer as a command), and the PDF stays one page whose strings are balanced and
// whose table of objects points where the objects are.
//
// Input: one byte for the paper width in columns, then texts split at NUL bytes; the first byte of each
// text picks what is done with the rest (and whether it is bold).

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "application/documents/document_rows.hpp"
#include "application/documents/escpos_stream.hpp"
#include "application/documents/pdf_renderer.hpp"
#include "domain/document_layout.hpp"
#include "domain/document_text.hpp"
#include "fuzz_check.hpp"

namespace tarvel {
namespace {

std::size_t length(std::string_view text) {
    return decode_code_points(text).size();
}

// The layout counts a text once composed: a letter and its combining mark take one column.
std::size_t composed_length(std::string_view text) {
    return length(compose_text(text));
}

void add_rows(DocumentRows& rows, std::string_view piece) {
    if (piece.empty()) return;
    const Bold bold = (piece.front() & 0x10) != 0 ? Bold::yes : Bold::no;
    const std::string_view text = piece.substr(1);
    const std::size_t width = rows.width();
    switch (piece.front() % 6) {
        case 0:
            rows.plain(std::string(text), bold);
            break;
        case 1: {
            const std::string centred = center_text(text, width);
            const std::size_t text_length = composed_length(text);
            if (text_length < width) FUZZ_CHECK(length(centred) == (width + text_length) / 2);
            rows.centred(text, bold);
            break;
        }
        case 2:
        case 3:
            for (const std::string& line : wrap_text(text, width)) {
                FUZZ_CHECK(!line.empty() && length(line) <= width);
                FUZZ_CHECK(line.find('\n') == std::string::npos);
            }
            piece.front() % 6 == 2 ? rows.wrapped(text, bold) : rows.wrapped_centred(text, bold);
            break;
        case 4: {
            const std::size_t tab = text.find('\t');
            const std::string_view left = text.substr(0, tab);
            const std::string_view right = tab == std::string_view::npos ? "" : text.substr(tab + 1);
            // Compared code point by code point: an ill-formed byte comes out as U+FFFD.
            const std::u32string row = decode_code_points(two_columns(left, right, width));
            const std::u32string right_points = decode_code_points(compose_text(right));
            if (right_points.size() >= width) {
                FUZZ_CHECK(row == right_points);
            } else {
                FUZZ_CHECK(row.size() == width && row.ends_with(right_points));
            }
            rows.columns(left, right, bold);
            break;
        }
        default:
            rows.separator();
            break;
    }
}

void expect(const Bytes& stream, std::size_t& at, std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) {
        FUZZ_CHECK(at < stream.size() && stream[at] == byte);
        ++at;
    }
}

// The job is its own commands around one printable byte per code point of each row, then a line feed.
void check_escpos(const DocumentLines& rows) {
    const Bytes stream = escpos_stream(rows);
    std::size_t at = 0;
    expect(stream, at, {0x1B, 0x40, 0x1B, 0x74, 0x13});
    for (const DocumentLine& row : rows) {
        if (row.bold) expect(stream, at, {0x1B, 0x45, 0x01});
        const std::size_t printable = length(row.text);
        for (std::size_t i = 0; i < printable; ++i, ++at) {
            FUZZ_CHECK(at < stream.size() && stream[at] >= 0x20 && stream[at] != 0x7F);
        }
        expect(stream, at, {0x0A});
        if (row.bold) expect(stream, at, {0x1B, 0x45, 0x00});
    }
    expect(stream, at, {0x1B, 0x64, 0x04, 0x1D, 0x56, 0x42, 0x00});
    FUZZ_CHECK(at == stream.size());
}

std::size_t count(std::string_view text, std::string_view what) {
    std::size_t found = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
        ++found;
    return found;
}

std::size_t number_after(std::string_view text, std::string_view label) {
    const std::size_t at = text.rfind(label);
    FUZZ_CHECK(at != std::string_view::npos);
    std::size_t value = 0;
    const char* start = text.data() + at + label.size();
    FUZZ_CHECK(std::from_chars(start, text.data() + text.size(), value).ec == std::errc());
    return value;
}

// Every string of the content stream opens and closes on its own row, with its parentheses escaped and
// no control byte inside; one string per row.
void check_content(std::string_view content, std::size_t rows) {
    std::size_t strings = 0;
    bool inside = false;
    for (std::size_t i = 0; i < content.size(); ++i) {
        const char c = content[i];
        if (!inside) {
            if (c == '(') {
                inside = true;
                ++strings;
            }
            FUZZ_CHECK(c != ')');
            continue;
        }
        FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20);
        if (c == '\\') {
            ++i;
            FUZZ_CHECK(i < content.size() && (content[i] == '(' || content[i] == ')' || content[i] == '\\'));
        } else if (c == '(') {
            FUZZ_CHECK(false);
        } else if (c == ')') {
            inside = false;
        }
    }
    FUZZ_CHECK(!inside && strings == rows);
}

void check_pdf(const DocumentLines& rows, double width_mm) {
    const Bytes bytes = render_pdf(rows, width_mm);
    const std::string_view file(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    FUZZ_CHECK(file.starts_with("%PDF-1.4\n") && file.ends_with("%%EOF\n"));

    const std::size_t stream_start = file.find("stream\n") + 7;
    const std::size_t stream_length = number_after(file.substr(0, stream_start), "/Length ");
    FUZZ_CHECK(file.substr(stream_start + stream_length).starts_with("endstream\n"));
    check_content(file.substr(stream_start, stream_length), rows.size());

    // Outside the content stream: one page, and every offset of the table where it says.
    const std::string outside =
        std::string(file.substr(0, stream_start)) + std::string(file.substr(stream_start + stream_length));
    FUZZ_CHECK(count(outside, "/Type /Page ") == 1 && count(outside, "/Count 1 ") == 1);
    const std::size_t xref = number_after(file, "startxref\n");
    FUZZ_CHECK(file.substr(xref).starts_with("xref\n0 7\n"));
    std::size_t entry = file.find("65535 f \n", xref) + 9;
    for (int object = 1; object <= 6; ++object, entry += 20) {
        std::size_t offset = 0;
        FUZZ_CHECK(std::from_chars(file.data() + entry, file.data() + entry + 10, offset).ec == std::errc());
        FUZZ_CHECK(file.substr(offset).starts_with(std::to_string(object) + " 0 obj\n"));
    }
}

}  // namespace
}  // namespace tarvel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvel;
    if (size == 0) return 0;
    const std::size_t width = 1 + data[0] % 64;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    DocumentRows rows(width);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\0');
        add_rows(rows, rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    const DocumentLines lines = rows.take();
    // No row holds a control character, whatever was typed: nothing can break or shift a row.
    for (const DocumentLine& line : lines) {
        for (const char c : line.text) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    }
    check_escpos(lines);
    check_pdf(lines, (data[0] & 0x80) != 0 ? 80.0 : 58.0);
    return 0;
}
