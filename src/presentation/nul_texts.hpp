#pragma once

#include <optional>
#include <string>

#include "presentation/json.hpp"

namespace tarvel {

// The first argument of a page call that holds U+0000 in a text anywhere inside it (an object's key
// included). No stored text needs one, and the local and cloud databases would keep such a text cut
// short at it.
std::optional<std::string> argument_holding_nul(const Json& arguments);

}  // namespace tarvel
