/*
 * Wraps one pqxx row so each typed read runs the library's conversion inside cloud_call, turning a
 * thrown exception into an error Result. A bad index, a NULL or a value of the wrong type
 * therefore reaches the caller as an error instead of escaping. The row-count helpers check how
 * many rows a statement returned before a row is read.
 */
#include "infrastructure/postgres/cloud_row.hpp"

#include <pqxx/field>

#include "infrastructure/postgres/cloud_call.hpp"

namespace tarvel {
namespace {

std::string row_count_error(std::size_t count) {
    return "se esperaba una fila de la base de datos en la nube y llegaron " + std::to_string(count);
}

pqxx::field field(const pqxx::row& row, std::size_t index) {
    // at() checks the index, so a column past the row's width throws inside cloud_call and does
    // not read out of bounds.
    return row.at(static_cast<pqxx::row::size_type>(index));
}

}  // namespace

Result<std::int64_t> CloudRow::int64(std::size_t index) const {
    return cloud_call([&] { return field(row_, index).as<std::int64_t>(); });
}

Result<std::int32_t> CloudRow::int32(std::size_t index) const {
    return cloud_call([&] { return field(row_, index).as<std::int32_t>(); });
}

Result<bool> CloudRow::boolean(std::size_t index) const {
    return cloud_call([&] { return field(row_, index).as<bool>(); });
}

Result<std::string> CloudRow::text(std::size_t index) const {
    return cloud_call([&] { return field(row_, index).as<std::string>(); });
}

Result<std::optional<std::string>> CloudRow::optional_text(std::size_t index) const {
    return cloud_call([&]() -> std::optional<std::string> {
        const pqxx::field value = field(row_, index);
        // NULL is tested before conversion because as<std::string>() on a NULL field would throw.
        if (value.is_null()) return std::nullopt;
        return value.as<std::string>();
    });
}

Result<std::optional<CloudRow>> at_most_one_row(const pqxx::result& rows) {
    // More than one row is checked first: for example, two rows yield the message ending "llegaron
    // 2".
    if (rows.size() > 1) return std::unexpected(AppError::internal(row_count_error(rows.size())));
    if (rows.empty()) return std::optional<CloudRow>{};
    return CloudRow(rows[0]);
}

Result<CloudRow> exactly_one_row(const pqxx::result& rows) {
    // Zero rows and two rows are both errors here.
    if (rows.size() != 1) return std::unexpected(AppError::internal(row_count_error(rows.size())));
    return CloudRow(rows[0]);
}

}  // namespace tarvel
