#pragma once

#include <nlohmann/json.hpp>

namespace tarvel {

// Key order is part of every record the page receives, so all JSON keeps insertion order.
using Json = nlohmann::ordered_json;

}  // namespace tarvel
