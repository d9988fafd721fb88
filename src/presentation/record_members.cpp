#include "presentation/record_members.hpp"

namespace tarvel {

RecordRead<std::vector<const Json*>> record_members(const Json& value, std::string_view record,
                                                    std::span<const std::string_view> keys) {
    std::vector<const Json*> members;
    members.reserve(keys.size());
    if (value.is_object()) {
        for (const std::string_view key : keys) {
            const auto found = value.find(key);
            if (found == value.end()) return std::unexpected("missing field `" + std::string(key) + "`");
            members.push_back(&*found);
        }
        return members;
    }
    if (value.is_array()) {
        if (value.size() != keys.size()) {
            return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected struct " +
                                   std::string(record) + " with " + std::to_string(keys.size()) +
                                   " elements");
        }
        for (const Json& member : value) members.push_back(&member);
        return members;
    }
    return std::unexpected(invalid_type_detail(value, "struct " + std::string(record)));
}

}  // namespace tarvel
