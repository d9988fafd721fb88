#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tarvel {

// Reads a whole text as one JSON value, white space allowed around it. Refuses what a lenient reader
// would let through: an object that holds a key twice, and any text after the value. The description of
// a fault names its kind and byte position only, never bytes of the text, which may hold a token.
std::expected<nlohmann::json, std::string> parse_strict_json(std::string_view text);

// "invalid type: null, expected a string", naming the JSON type found and never its value.
std::string invalid_type(const nlohmann::json& found, std::string_view expected);

}  // namespace tarvel
