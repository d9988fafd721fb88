#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "domain/document_line.hpp"
#include "domain/paper_format.hpp"

namespace tarvel {

// Every length, limit and cut below counts Unicode code points, never bytes or display cells, of the
// text composed to normalization form C.

// The width of every document of a terminal: 32 columns on the 58 mm roll, 48 otherwise.
std::size_t paper_columns(PaperFormat paper);

// The PDF page width in millimetres: the 58 mm roll, or 80 mm for the 80 mm roll and for plain PDF.
double paper_width_mm(PaperFormat paper);

// Greedy word wrap of the whole text as one paragraph: words split at every run of Unicode white
// space and joined by one blank; a word longer than the width is cut into pieces of the width.
// A text without words gives no lines.
std::vector<std::string> wrap_text(std::string_view text, std::size_t width);

// The text after floor((width - length) / 2) blanks; a text at least as long as the width comes back
// unchanged, neither cut nor padded. No blanks on the right.
std::string center_text(std::string_view text, std::size_t width);

// The left text, blanks, and the right text, exactly `width` long when both fit with a blank
// between them; otherwise the left text is cut so that one blank still separates the two. The right
// text is never cut, so a right text of `width` or more comes back alone.
std::string two_columns(std::string_view left, std::string_view right, std::size_t width);

// `width` hyphen-minus characters, not bold.
DocumentLine separator_line(std::size_t width);

}  // namespace tarvel
