#pragma once

#include <cstddef>
#include <string_view>

#include "domain/result.hpp"

namespace tarvel {

// The longest filter text a list takes, in characters: far above any name, code or barcode a person
// types, and short enough that no search holds the database for long.
inline constexpr std::size_t kMaxSearchTextChars = 200;

// "El texto de búsqueda no puede pasar de 200 caracteres." for a filter text longer than that once the
// blanks around it are trimmed, as the search trims them. Every list that filters by typed text asks it
// before any statement runs.
Result<void> check_search_text(std::string_view text);

}  // namespace tarvel
