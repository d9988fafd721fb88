/*
 * Builds parameterised PostgreSQL upserts that copy backup rows to the cloud. A column's reported
 * data type picks its kind, and each value is converted to a bound parameter of that kind. Rows
 * are grouped into statements that share one INSERT head and one ON CONFLICT tail. Parameters can
 * also be rendered as the text the server reads.
 */
#include "infrastructure/postgres/backup_upsert.hpp"

#include <algorithm>
#include <charconv>

#include "infrastructure/sql/quoted_identifier.hpp"

namespace tarvel {
namespace {

struct FixedParts {
    std::string head;  // INSERT INTO … VALUES
    std::string tail;  // ON CONFLICT … and the guard
};

// Built once per table: every column is quoted into the list, and every non-key column gets an
// assignment from EXCLUDED. A column named business_id also adds the ownership guard and the
// RETURNING clause.
FixedParts fixed_parts(std::string_view table, std::string_view key_column,
                       const std::vector<std::string>& columns) {
    const std::string quoted_table = quoted_identifier(table);
    std::string column_list;
    std::string assignments;
    bool has_business = false;
    for (const std::string& column : columns) {
        const std::string quoted = quoted_identifier(column);
        if (!column_list.empty()) column_list += ", ";
        column_list += quoted;
        has_business = has_business || column == "business_id";
        if (column == key_column) continue;
        if (!assignments.empty()) assignments += ", ";
        assignments += quoted + " = EXCLUDED." + quoted;
    }
    FixedParts parts;
    parts.head = "INSERT INTO " + quoted_table + " (" + column_list + ") VALUES ";
    parts.tail = " ON CONFLICT (" + quoted_identifier(key_column) + ") DO UPDATE SET " + assignments;
    if (has_business) {
        // IS NOT DISTINCT FROM counts two nulls as equal, so a stored row without a business is
        // overwritten only by a row also without one. A row of another business is left as it is
        // and returns no key.
        parts.tail += " WHERE " + quoted_table + ".business_id IS NOT DISTINCT FROM EXCLUDED.business_id";
        parts.tail += " RETURNING " + quoted_identifier(key_column) + "::text";
    }
    return parts;
}

}  // namespace

CloudColumnKind cloud_column_kind(std::string_view data_type) {
    if (data_type == "boolean") return CloudColumnKind::Boolean;
    if (data_type == "bigint" || data_type == "integer" || data_type == "smallint")
        return CloudColumnKind::Integer;
    // Any other reported type is fed as text.
    return CloudColumnKind::Text;
}

std::optional<std::int64_t> read_decimal_int64(std::string_view text) {
    // For example, "+42" reads 42 and "-7" reads -7; "+" and "4a" read nothing, and
    // "9223372036854775808" is refused by from_chars as out of range.
    const bool signed_text = text.starts_with('+') || text.starts_with('-');
    const std::string_view digits = signed_text ? text.substr(1) : text;
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // from_chars takes a "-" but not a "+".
    const std::string_view number = text.starts_with('+') ? digits : text;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

CloudParameter cloud_parameter(CloudColumnKind kind, const BackupValue& value) {
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        switch (kind) {
            case CloudColumnKind::Boolean:
                return *integer != 0;
            case CloudColumnKind::Integer:
                return *integer;
            case CloudColumnKind::Text:
                return std::to_string(*integer);
        }
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        switch (kind) {
            case CloudColumnKind::Boolean:
                // Text is never read as a flag, so a text value for a boolean column binds as
                // null.
                return nullptr;
            case CloudColumnKind::Integer: {
                const auto read = read_decimal_int64(*text);
                if (read) return *read;
                return nullptr;
            }
            case CloudColumnKind::Text:
                return *text;
        }
    }
    // A value that is neither an integer nor text binds as null.
    return nullptr;
}

std::optional<std::string> cloud_parameter_text(const CloudParameter& parameter) {
    if (const auto* flag = std::get_if<bool>(&parameter)) return *flag ? "true" : "false";
    if (const auto* integer = std::get_if<std::int64_t>(&parameter)) return std::to_string(*integer);
    if (const auto* text = std::get_if<std::string>(&parameter)) return *text;
    return std::nullopt;
}

std::vector<CloudStatement> upsert_statements(std::string_view table, std::string_view key_column,
                                              const std::vector<std::string>& columns,
                                              const std::vector<CloudColumnKind>& kinds,
                                              std::span<const BackupRow> rows,
                                              std::size_t rows_per_statement) {
    const FixedParts parts = fixed_parts(table, key_column, columns);
    std::vector<CloudStatement> statements;
    // Each statement takes the next rows_per_statement rows and the last takes the remainder; for
    // example, 5 rows at 2 per statement give statements of 2, 2 and 1 rows. No rows give no
    // statements.
    for (std::size_t first = 0; first < rows.size(); first += rows_per_statement) {
        CloudStatement statement;
        std::string groups;
        for (const BackupRow& row : rows.subspan(first, std::min(rows_per_statement, rows.size() - first))) {
            if (!groups.empty()) groups += ", ";
            groups += '(';
            for (std::size_t column = 0; column < row.size(); ++column) {
                statement.parameters.push_back(cloud_parameter(kinds[column], row[column]));
                if (column > 0) groups += ", ";
                // Placeholders count up across all rows of one statement, so with 3 columns the
                // second row binds $4, $5 and $6. kinds is indexed by column position, so each row
                // must be laid out in the order of columns.
                groups += '$' + std::to_string(statement.parameters.size());
            }
            groups += ')';
        }
        statement.text = parts.head + groups + parts.tail;
        statements.push_back(std::move(statement));
    }
    return statements;
}

}  // namespace tarvel
