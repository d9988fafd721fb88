#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "presentation/command_call.hpp"
#include "presentation/json.hpp"

namespace tarvel {

// The members of a record whose keys are all required, in the order of `keys`: from an object by key
// (other keys ignored; a key given twice is refused for every record by CommandCall::record) or from an
// array that holds exactly the values in that order.
RecordRead<std::vector<const Json*>> record_members(const Json& value, std::string_view record,
                                                    std::span<const std::string_view> keys);

}  // namespace tarvel
