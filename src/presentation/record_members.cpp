/*
 * Collects the member for each key, in key order, through RecordFields and fails at the first key
 * the record lacks. A present null counts as a value and is returned.
 */
#include "presentation/record_members.hpp"

#include "presentation/record_fields.hpp"

namespace tarvel {

RecordRead<std::vector<const Json*>> record_members(const Json& value, std::string_view record,
                                                    std::span<const std::string_view> keys) {
    const RecordFields fields = TRY(RecordFields::object_or_array(value, record, keys));
    std::vector<const Json*> members;
    members.reserve(keys.size());
    for (const std::string_view key : keys) {
        const Json* member = fields.find(key);
        // In the array form every listed key has a position, so this can only fail for an object.
        if (member == nullptr) return std::unexpected("missing field `" + std::string(key) + "`");
        members.push_back(member);
    }
    return members;
}

}  // namespace tarvel
