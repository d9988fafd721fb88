/*
 * Writes a one-page PDF by hand. The page height comes from the row count, and content_stream
 * places one escaped text line per row. The six object bodies are then concatenated while their
 * byte offsets are recorded for the cross-reference table. The references between objects use
 * fixed numbers, so the bodies must stay in this order.
 */
#include "application/documents/pdf_renderer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

#include "domain/document_text.hpp"

namespace tarvel {
namespace {

constexpr double kPointsPerMillimetre = 72.0 / 25.4;
constexpr double kLinePitch = 8.6;
constexpr double kVerticalMargins = 24.0;
constexpr double kTopMargin = 12.0;
constexpr double kBaselineRaise = 2.0;
constexpr std::size_t kObjectCount = 6;

// Numbers go through to_chars so that no locale can turn the decimal point into a comma.
std::string two_decimals(double value) {
    std::array<char, 64> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 2);
    return std::string(buffer.data(), result.ptr);
}

std::string decimal(std::size_t value) {
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::string ten_digits(std::size_t value) {
    std::string digits = decimal(value);
    // Cross-reference offsets take exactly ten digits, e.g. 9 becomes "0000000009".
    if (digits.size() < 10) digits.insert(0, 10 - digits.size(), '0');
    return digits;
}

// WinAnsi and Latin-1 agree on the printable ASCII and U+00A0..U+00FF; everything else, the euro sign
// included, has no single byte both readers would draw the same.
std::string pdf_string_bytes(std::string_view text) {
    std::string bytes;
    for (const char32_t c : decode_code_points(text)) {
        const bool drawable = (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF);
        const char byte = drawable ? static_cast<char>(c) : '?';
        // A parenthesis or backslash would end or escape the literal string, so each gets a
        // backslash before it.
        if (byte == '(' || byte == ')' || byte == '\\') bytes.push_back('\\');
        bytes.push_back(byte);
    }
    return bytes;
}

std::string content_stream(const DocumentLines& rows, double page_height) {
    std::string content;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Example with 3 rows: the page is 3 × 8.6 + 24 = 49.8 tall. Row 0 then sits at -8.6 +
        // 37.8 + 2 = 31.2 and row 2 at 14.0, stepping down one pitch per row from below the top
        // margin.
        const double baseline =
            (static_cast<double>(i + 1) * -kLinePitch + (page_height - kTopMargin)) + kBaselineRaise;
        content += "BT /";
        content += rows[i].bold ? "F2" : "F1";
        // Font size 7 at a left offset of 12 points; each BT starts a fresh text matrix, so Td
        // places the row from the origin.
        content += " 7 Tf 12 ";
        content += two_decimals(baseline);
        content += " Td (";
        content += pdf_string_bytes(rows[i].text);
        content += ") Tj ET\n";
    }
    return content;
}

}  // namespace

Bytes render_pdf(const DocumentLines& rows, double page_width_mm) {
    const double page_width = page_width_mm * kPointsPerMillimetre;
    // The height counts at least one row, so an empty document still gets a page of 8.6 + 24 =
    // 32.6 points.
    const double page_height =
        static_cast<double>(std::max<std::size_t>(rows.size(), 1)) * kLinePitch + kVerticalMargins;
    const std::string content = content_stream(rows, page_height);

    // Object k in the file is bodies[k-1]. /Length counts the content's bytes, which match its
    // characters because pdf_string_bytes emits one byte per code point.
    const std::array<std::string, kObjectCount> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + two_decimals(page_width) + " " +
            two_decimals(page_height) +
            "] /Contents 4 0 R /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
        "<< /Length " + decimal(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold /Encoding /WinAnsiEncoding >>",
    };

    std::string file = "%PDF-1.4\n";
    std::array<std::size_t, kObjectCount> offsets{};
    for (std::size_t k = 0; k < kObjectCount; ++k) {
        // Each offset is the file size just before the object is written, that is, where its "N 0
        // obj" line begins.
        offsets[k] = file.size();
        file += decimal(k + 1) + " 0 obj\n" + bodies[k] + "\nendobj\n";
    }
    const std::size_t xref_offset = file.size();
    file += "xref\n0 " + decimal(kObjectCount + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) file += ten_digits(offset) + " 00000 n \n";
    file += "trailer\n<< /Size " + decimal(kObjectCount + 1) + " /Root 1 0 R >>\nstartxref\n" +
            decimal(xref_offset) + "\n%%EOF\n";
    return Bytes(file.begin(), file.end());
}

}  // namespace tarvel
