#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "domain/money.hpp"
#include "domain/result.hpp"
#include "infrastructure/sqlite/local_database.hpp"
#include "infrastructure/sqlite/statement.hpp"

namespace tarvel {

// Reads the current row of a statement from its first column on, each column with the type the record
// expects, with the checks of Statement (the stored type, and well-formed UTF-8 for text).
class RowReader {
  public:
    explicit RowReader(const Statement& row) : row_(row) {}

    Result<std::int64_t> int64() { return row_.column_int64(next_++); }
    // An integer read as a flag: any non-zero value is true.
    Result<bool> flag() { return row_.column_bool(next_++); }
    Result<std::string> text();
    Result<std::optional<std::string>> optional_text();
    Result<std::optional<std::int64_t>> optional_int64() { return row_.column_optional_int64(next_++); }

    // A text that must be one of an enumeration's texts; any other fails the read, naming the column.
    template <class Enum>
    Result<Enum> enumerated(std::optional<Enum> (*from_text)(std::string_view)) {
        const int column = next_;
        const std::string stored = TRY(text());
        if (const auto value = from_text(stored)) return *value;
        return std::unexpected(
            AppError::internal("la columna " + std::to_string(column) + " no admite el valor " + stored));
    }
    Result<Unit> unit() { return enumerated(unit_from_text); }

  private:
    const Statement& row_;
    int next_ = 0;
};

// A bound parameter value: integers as 64-bit integers, texts as text.
using SqlParameter = std::variant<std::int64_t, std::string_view>;

// Prepares `sql` on the held shared connection, or on a connection of its own, and binds the parameters to
// ?1, ?2, ... in order.
Result<Statement> prepare_bound(LocalDatabase::Connection& connection, std::string_view sql,
                                std::initializer_list<SqlParameter> parameters);
Result<Statement> prepare_bound(sqlite3* connection, std::string_view sql,
                                std::initializer_list<SqlParameter> parameters);

// Every row of the statement in order, each read by `read` (RowReader& -> Result<T>); the first failure
// ends the reading and nothing partial is answered.
template <class Read>
auto read_rows(Statement& statement, Read read)
    -> Result<std::vector<typename std::invoke_result_t<Read, RowReader&>::value_type>> {
    std::vector<typename std::invoke_result_t<Read, RowReader&>::value_type> rows;
    while (TRY(statement.step())) {
        RowReader row(statement);
        rows.push_back(TRY(read(row)));
    }
    return rows;
}

// The first row the statement gives, read by `read`, or none when it gives none.
template <class Read>
auto read_first_row(Statement& statement, Read read)
    -> Result<std::optional<typename std::invoke_result_t<Read, RowReader&>::value_type>> {
    using Row = typename std::invoke_result_t<Read, RowReader&>::value_type;
    if (!TRY(statement.step())) return std::optional<Row>{};
    RowReader row(statement);
    return std::optional<Row>(TRY(read(row)));
}

// The one row a statement must give (an aggregate without GROUP BY); no row is Internal.
template <class Read>
auto read_single_row(Statement& statement, Read read) -> std::invoke_result_t<Read, RowReader&> {
    if (!TRY(statement.step())) return std::unexpected(AppError::internal("la consulta no devolvió filas"));
    RowReader row(statement);
    return read(row);
}

}  // namespace tarvel
