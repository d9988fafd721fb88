#pragma once

#include <optional>

#include <nlohmann/json.hpp>

namespace tarvel {

// Key order is part of every record the page receives, so all JSON keeps insertion order.
using Json = nlohmann::ordered_json;

// An absent value is written as null.
template <class T>
Json json_or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace tarvel
