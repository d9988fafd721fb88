/*
 * Prepares statements on either kind of connection and binds a list of integer or text parameters
 * to them, and gives RowReader its text reads, each of which takes the next column in turn.
 */
#include "infrastructure/sqlite/row_reader.hpp"

namespace tarvel {

namespace {

Result<Statement> bind_parameters(Statement statement, std::initializer_list<SqlParameter> parameters) {
    int index = 0;
    for (const SqlParameter& parameter : parameters) {
        // Parameters are numbered from 1, so the index is raised before each bind: the first
        // parameter goes to ?1, the second to ?2.
        ++index;
        if (const auto* integer = std::get_if<std::int64_t>(&parameter)) {
            TRY_VOID(statement.bind_int64(index, *integer));
        } else {
            TRY_VOID(statement.bind_text(index, std::get<std::string_view>(parameter)));
        }
    }
    return statement;
}

}  // namespace

Result<std::string> RowReader::text() { return row_.column_text(next_++); }

Result<std::optional<std::string>> RowReader::optional_text() { return row_.column_optional_text(next_++); }

Result<Statement> prepare_bound(LocalDatabase::Connection& connection, std::string_view sql,
                                std::initializer_list<SqlParameter> parameters) {
    return bind_parameters(TRY(connection.prepare(sql)), parameters);
}

Result<Statement> prepare_bound(sqlite3* connection, std::string_view sql,
                                std::initializer_list<SqlParameter> parameters) {
    return bind_parameters(TRY(Statement::prepare(connection, sql)), parameters);
}

}  // namespace tarvel
