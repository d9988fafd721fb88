/*
 * Wraps one JSON record and finds its fields, either by key in an object or by position in an
 * array whose length matches the key list.
 */
#include "presentation/record_fields.hpp"

#include <algorithm>

namespace tarvel {

RecordRead<RecordFields> RecordFields::object(const Json& value, std::string_view record) {
    if (!value.is_object())
        return std::unexpected(invalid_type_detail(value, "struct " + std::string(record)));
    return RecordFields(value, {});
}

RecordRead<RecordFields> RecordFields::object_or_array(const Json& value, std::string_view record,
                                                       std::span<const std::string_view> keys) {
    if (!value.is_array()) return object(value, record);
    // A wrong count is refused outright: for example, two values for three keys, because the
    // positions could not be matched to keys.
    if (value.size() != keys.size()) {
        return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected struct " +
                               std::string(record) + " with " + std::to_string(keys.size()) + " elements");
    }
    return RecordFields(value, keys);
}

const Json* RecordFields::find(std::string_view key) const {
    if (keys_.empty()) {
        const auto found = value_->find(key);
        return found == value_->end() ? nullptr : &*found;
    }
    // A key that is not in the list has no position, so it reads as absent in the array form.
    const auto position = std::ranges::find(keys_, key);
    if (position == keys_.end()) return nullptr;
    return &(*value_)[static_cast<std::size_t>(position - keys_.begin())];
}

}  // namespace tarvel
