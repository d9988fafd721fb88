#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "domain/backup_value.hpp"

namespace tarvel {

// How a cloud column is fed, from the data_type the server reports for it.
enum class CloudColumnKind { Boolean, Integer, Text };

CloudColumnKind cloud_column_kind(std::string_view data_type);

// One bound value of a cloud statement; a null takes the type of its column.
using CloudParameter = std::variant<std::nullptr_t, bool, std::int64_t, std::string>;

// A copied value converted for its cloud column: a flag from an integer (non-zero is true), an integer
// from an integer or its decimal text, text from text or an integer's decimal form. Anything else is null.
CloudParameter cloud_parameter(CloudColumnKind kind, const BackupValue& value);

// An optional sign and one or more ASCII digits within the signed 64-bit range; nothing else reads.
std::optional<std::int64_t> read_decimal_int64(std::string_view text);

// The text form the server reads for the parameter's type (and prints back for it as text).
std::optional<std::string> cloud_parameter_text(const CloudParameter& parameter);

struct CloudStatement {
    std::string text;
    std::vector<CloudParameter> parameters;
};

// The rows of a table as upserts of at most `rows_per_statement` rows each, numbered from $1 in each.
// Every column but the key is overwritten on a conflict; with a business_id column, only a stored row of
// the same business is, and the statement answers the keys (as text) of the rows it wrote, so the rows it
// left alone can be named.
std::vector<CloudStatement> upsert_statements(std::string_view table, std::string_view key_column,
                                              const std::vector<std::string>& columns,
                                              const std::vector<CloudColumnKind>& kinds,
                                              std::span<const BackupRow> rows,
                                              std::size_t rows_per_statement);

}  // namespace tarvel
