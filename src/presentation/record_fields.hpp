#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "presentation/command_call.hpp"
#include "presentation/json.hpp"

namespace tarvel {

// The fields of one JSON record that the page sent. A record is an object read by key (a key given twice
// is refused for every record by the command layer before any reader runs); keys the record does not
// name are ignored. A record that also accepts
// the array form (`object_or_array`) may instead arrive as an array holding exactly its values, in the
// order of its keys.
class RecordFields {
  public:
    static RecordRead<RecordFields> object(const Json& value, std::string_view record);
    static RecordRead<RecordFields> object_or_array(const Json& value, std::string_view record,
                                                    std::span<const std::string_view> keys);

    // The value under the key, or nullptr when the record has none.
    const Json* find(std::string_view key) const;

    template <class Reader>
    auto required(std::string_view key, Reader reader) const
        -> decltype(reader(std::declval<const Json&>())) {
        const Json* value = find(key);
        if (value == nullptr) return std::unexpected("missing field `" + std::string(key) + "`");
        return reader(*value);
    }

    // Absent and null are both none.
    template <class Reader>
    auto optional(std::string_view key, Reader reader) const
        -> RecordRead<std::optional<typename decltype(reader(std::declval<const Json&>()))::value_type>> {
        using Value = typename decltype(reader(std::declval<const Json&>()))::value_type;
        const Json* value = find(key);
        if (value == nullptr || value->is_null()) return std::optional<Value>{};
        return std::optional<Value>(TRY(reader(*value)));
    }

    // Absent reads as `fallback`; null is a value of the wrong type like any other.
    template <class T, class Reader>
    RecordRead<T> defaulted(std::string_view key, T fallback, Reader reader) const {
        const Json* value = find(key);
        if (value == nullptr) return fallback;
        return reader(*value);
    }

  private:
    RecordFields(const Json& value, std::span<const std::string_view> keys) : value_(&value), keys_(keys) {}

    const Json* value_;
    std::span<const std::string_view> keys_;  // the field order of the array form; empty for an object
};

// A JSON array whose every item `reader` reads.
template <class T>
RecordRead<std::vector<T>> read_list(const Json& value, RecordRead<T> (*reader)(const Json&)) {
    if (!value.is_array()) return std::unexpected(invalid_type_detail(value, "a sequence"));
    std::vector<T> items;
    items.reserve(value.size());
    for (const auto& item : value) items.push_back(TRY(reader(item)));
    return items;
}

}  // namespace tarvel
