#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvel::testing {

// `piece` written `times` times: texts of an exact length in characters, accented ones included.
inline std::string repeat(std::string_view piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

}  // namespace tarvel::testing
