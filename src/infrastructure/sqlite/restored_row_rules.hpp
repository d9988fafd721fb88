#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "domain/cloud_mode.hpp"

namespace tarvel {

struct SchemaTable;

// The value of a column of a copy's row, by the program's name of the column, as an SQL expression.
using ColumnValue = std::function<std::string(std::string_view column)>;

// What a row of `table` must hold for the till to run on it, beyond what the program's own definitions
// hold it to, as an SQL condition over its values: a whole number or NULL in each column of integer
// affinity; only the program's texts in a column of a fixed set (kinds, methods, units); amounts,
// quantities, line numbers and receipt numbers within the bounds the program writes them within, with
// room for the next receipt; a closed drawer's closing figures. A NULL is left to the column's NOT NULL.
// "1" for a table held to nothing more. Timestamps, free texts and references are taken as they come.
std::string restored_row_condition(const SchemaTable& table, const ColumnValue& value);

// What a copy as a whole must hold, over its tables by their names in `schema` ("chosen."), as a query
// answering 1 or 0: the one row of its terminal, which its receipts and open drawer are counted under.
std::string restored_copy_condition(std::string_view schema);

// What a copy must hold for the till of `mode` to be signed in to after it, and the restore undone, as
// queries answering 1 or 0. On a LocalOnly till nobody signs in but the users it holds, by the password it
// holds for them, so the copy needs an active user of role admin (restored_administrator_condition) with a
// password of its own (restored_sign_in_condition): a web user's row holds none. With a web API or a cloud
// database the administrators sign in from there, unknown to the terminal until then, so any copy will do.
std::string restored_administrator_condition(std::string_view schema, const ColumnValue& users_value,
                                             CloudMode mode);
std::string restored_sign_in_condition(std::string_view schema, const ColumnValue& users_value,
                                       CloudMode mode);

}  // namespace tarvel
