#include "domain/search_text_bound.hpp"

#include <string>

#include "domain/unicode_text.hpp"

namespace tarvel {

Result<void> check_search_text(std::string_view text) {
    // A character takes at least one byte, so a short text needs no trimming or counting.
    if (text.size() <= kMaxSearchTextChars) return {};
    const std::string searched = trim_white_space(text);
    if (searched.size() <= kMaxSearchTextChars || char_count(searched) <= kMaxSearchTextChars) return {};
    return std::unexpected(
        AppError::validation(too_long_message("El texto de búsqueda", kMaxSearchTextChars)));
}

}  // namespace tarvel
