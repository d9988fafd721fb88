#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tarvel {

// One column value of a row copied to the cloud: null, a signed 64-bit integer or text.
using BackupValue = std::variant<std::nullptr_t, std::int64_t, std::string>;

// One copied row: a value per column, in the order of the column names that go with it.
using BackupRow = std::vector<BackupValue>;

}  // namespace tarvel
