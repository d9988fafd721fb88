#pragma once

#include <string>
#include <string_view>

namespace tarvel {

// Document texts are laid out, printed and drawn code point by code point. An ill-formed UTF-8
// sequence reads as U+FFFD, one per maximal ill-formed subpart, as everywhere else in the system.
std::u32string decode_code_points(std::string_view text);
std::string encode_code_points(std::u32string_view code_points);

}  // namespace tarvel
