#include "infrastructure/sqlite/row_reader.hpp"

#include "domain/unicode_text.hpp"

namespace tarvel {

namespace {

Result<void> check_utf8(const std::string& text, int column) {
    if (is_well_formed_utf8(text)) return {};
    return std::unexpected(
        AppError::internal("la columna " + std::to_string(column) + " no es UTF-8 válido"));
}

Result<Statement> bind_parameters(Statement statement, std::initializer_list<SqlParameter> parameters) {
    int index = 0;
    for (const SqlParameter& parameter : parameters) {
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

Result<std::string> RowReader::text() {
    const int column = next_++;
    std::string text = TRY(row_.column_text(column));
    TRY_VOID(check_utf8(text, column));
    return text;
}

Result<std::optional<std::string>> RowReader::optional_text() {
    const int column = next_++;
    std::optional<std::string> text = TRY(row_.column_optional_text(column));
    if (text) TRY_VOID(check_utf8(*text, column));
    return text;
}

Result<Statement> prepare_bound(LocalDatabase::Connection& connection, std::string_view sql,
                                std::initializer_list<SqlParameter> parameters) {
    return bind_parameters(TRY(connection.prepare(sql)), parameters);
}

Result<Statement> prepare_bound(sqlite3* connection, std::string_view sql,
                                std::initializer_list<SqlParameter> parameters) {
    return bind_parameters(TRY(Statement::prepare(connection, sql)), parameters);
}

}  // namespace tarvel
