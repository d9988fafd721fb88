#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "presentation/json.hpp"

namespace tarvel {

// Parses the JSON text of a page call's arguments. A JSON object may legally hold a key twice, and the
// parsed value keeps only one of them; so that readers that must refuse such objects can, every object
// that held a repeated key is marked (see `repeated_key`). Readers that ignore unknown keys are not
// affected. Text that is not JSON answers a discarded value.
Json parse_call_arguments(std::string_view text);

// The first key that the JSON text of this object held more than once, when it did.
std::optional<std::string> repeated_key(const Json& object);

}  // namespace tarvel
