/*
 * Gives a typed user name its trimmed, lower-cased lookup form.
 */
#include "domain/user.hpp"

#include "domain/unicode_text.hpp"

namespace tarvel {

std::string normalize_username(std::string_view typed) { return to_lower(trim_white_space(typed)); }

}  // namespace tarvel
