#pragma once

#include <optional>
#include <string_view>

namespace tarvel {

// The document format of a terminal: the two thermal roll widths and a PDF document.
enum class PaperFormat { thermal58, thermal80, pdf };

std::string_view paper_format_text(PaperFormat paper);
// Exact, case-sensitive; none for any other text.
std::optional<PaperFormat> parse_paper_format(std::string_view text);

}  // namespace tarvel
