#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "presentation/json.hpp"

namespace tarvel {

// Arguments nested deeper than this are refused: copying or writing such a value would recurse past
// the end of a thread's stack.
inline constexpr std::size_t kMaxArgumentDepth = 128;

// Parses the JSON text of a page call's arguments in time linear in its length. A JSON object may
// legally hold a key twice, and the parsed value keeps only the later one; so that the command layer
// can refuse such calls, every object that held a repeated key is marked (see `repeated_key`). An
// integer written without fraction or exponent beyond the unsigned 64-bit range reads as the largest
// unsigned 64-bit value: readers then refuse it as out of range or clamp it, but never as a fraction.
// Text that is not one JSON value, or is nested too deeply, answers the reason.
std::expected<Json, std::string> parse_call_arguments(std::string_view text);

// The first key that the JSON text of this object held more than once, when it did.
std::optional<std::string> repeated_key(const Json& object);

// True for the member by which an object is marked (not one of the page's own keys).
bool is_repeated_key_mark(std::string_view key);

// The same for the value and every object inside it, depth first.
std::optional<std::string> repeated_key_within(const Json& value);

}  // namespace tarvel
