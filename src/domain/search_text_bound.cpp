#include "domain/search_text_bound.hpp"

#include "domain/unicode_text.hpp"

namespace tarvel {

Result<void> check_search_text(std::string_view text) {
    // A character takes at least one byte, so a short text needs no counting.
    if (text.size() <= kMaxSearchTextChars || char_count(text) <= kMaxSearchTextChars) return {};
    return std::unexpected(
        AppError::validation(too_long_message("El texto de búsqueda", kMaxSearchTextChars)));
}

}  // namespace tarvel
