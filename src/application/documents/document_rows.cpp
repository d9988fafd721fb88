/*
 * Builds one document's rows at a fixed width. Each kind of row shapes its text with the shared
 * layout helpers and then goes through plain, which composes it and appends it. Separators reuse a
 * single prebuilt line, and take hands over the whole list.
 */
#include "application/documents/document_rows.hpp"

#include "domain/document_layout.hpp"
#include "domain/document_text.hpp"

namespace tarvel {

DocumentRows::DocumentRows(std::size_t width) : width_(width), separator_(separator_line(width)) {}

void DocumentRows::plain(std::string text, Bold bold) {
    rows_.push_back(DocumentLine{row_text(text), bold == Bold::yes});
}

void DocumentRows::centred(std::string_view text, Bold bold) {
    plain(center_text(text, width_), bold);
}

void DocumentRows::wrapped(std::string_view text, Bold bold) {
    for (std::string& line : wrap_text(text, width_)) plain(std::move(line), bold);
}

void DocumentRows::wrapped_centred(std::string_view text, Bold bold) {
    for (const std::string& line : wrap_text(text, width_)) centred(line, bold);
}

void DocumentRows::columns(std::string_view left, std::string_view right, Bold bold) {
    plain(two_columns(left, right, width_), bold);
}

// Appends a copy of the line the constructor built once for this width.
void DocumentRows::separator() {
    rows_.push_back(separator_);
}

}  // namespace tarvel
