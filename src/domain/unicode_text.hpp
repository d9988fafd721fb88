#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarvel {

// Texts are UTF-8. An ill-formed sequence in the input reads as U+FFFD (one per maximal ill-formed
// subpart), so every text these functions answer is well-formed UTF-8 and counts like it.

// Removes the characters with the Unicode White_Space property from both ends.
std::string trim_white_space(std::string_view text);

// Removes every character with the Unicode White_Space property.
std::string remove_white_space(std::string_view text);

// The number of Unicode scalar values: the length that every text limit counts.
std::size_t char_count(std::string_view text);

// Full Unicode case mappings without a language's tailoring ("ẞ" lowers to "ß", "ß" uppers to "SS",
// a final capital sigma lowers to "ς").
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// The form in which product names, filters and CSV headers are compared: trimmed, lower case, and the
// Spanish vowels with grave, acute, circumflex or diaeresis, and "ñ", folded to their base letters.
std::string normalize_search_text(std::string_view text);

// An optional text that is empty after trimming is stored as absent.
std::optional<std::string> trimmed_or_none(std::string_view text);

// "{label} no puede pasar de {limit} caracteres."
std::string too_long_message(std::string_view label, std::size_t limit);

// The text with each ill-formed part replaced by U+FFFD.
std::string to_well_formed_utf8(std::string_view text);

// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms, nothing past U+10FFFF).
bool is_well_formed_utf8(std::string_view text);

}  // namespace tarvel
