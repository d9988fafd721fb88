#pragma once

#include <string>
#include <string_view>

namespace tarvel {

// Document texts are laid out, printed and drawn code point by code point. An ill-formed UTF-8
// sequence reads as U+FFFD, one per maximal ill-formed subpart, as everywhere else in the system.
std::u32string decode_code_points(std::string_view text);
std::string encode_code_points(std::u32string_view code_points);

// The text composed to Unicode normalization form C: a letter typed as a base letter and a combining
// mark ("n" and U+0303) becomes its precomposed letter ("ñ"), which takes one column and one printer
// byte like any other.
std::string compose_text(std::string_view text);

// The text of a row as documents show, print and draw it: composed, every white-space character a
// blank and every other control character "?", so that text from users never breaks or shifts a row.
std::string row_text(std::string_view text);

}  // namespace tarvel
