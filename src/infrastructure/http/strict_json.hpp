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

// The member of an object under `key`, or "missing field `key`".
std::expected<const nlohmann::json*, std::string> required_member(const nlohmann::json& object,
                                                                  std::string_view key);
// A fault found in a member, with the member's name added: "... at `key`".
std::string at_member(std::string_view key, const std::string& fault);
// The text of a required string member.
std::expected<std::string, std::string> string_member(const nlohmann::json& object, std::string_view key);

}  // namespace tarvel
