#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace tarvel {

// An enumeration's values with the texts they are stored and sent as.
template <class Enum, std::size_t N>
using EnumTexts = std::array<std::pair<Enum, std::string_view>, N>;

template <class Enum, std::size_t N>
std::string_view text_of(const EnumTexts<Enum, N>& texts, Enum value) {
    for (const auto& [candidate, text] : texts) {
        if (candidate == value) return text;
    }
    return {};
}

// Exactly one of the texts, untrimmed and case-sensitive; any other text is none.
template <class Enum, std::size_t N>
std::optional<Enum> value_of(const EnumTexts<Enum, N>& texts, std::string_view text) {
    for (const auto& [value, candidate] : texts) {
        if (candidate == text) return value;
    }
    return std::nullopt;
}

}  // namespace tarvel
