/*
 * Converts PaperFormat to and from its stored text; both directions use the same three exact
 * spellings.
 */
#include "domain/paper_format.hpp"

namespace tarvel {

std::string_view paper_format_text(PaperFormat paper) {
    switch (paper) {
        case PaperFormat::thermal58: return "thermal58";
        case PaperFormat::thermal80: return "thermal80";
        case PaperFormat::pdf: return "pdf";
    }
    // Reached only by a value outside the three enumerators, which then reads as thermal80.
    return "thermal80";
}

std::optional<PaperFormat> parse_paper_format(std::string_view text) {
    if (text == "thermal58") return PaperFormat::thermal58;
    if (text == "thermal80") return PaperFormat::thermal80;
    if (text == "pdf") return PaperFormat::pdf;
    return std::nullopt;
}

}  // namespace tarvel
