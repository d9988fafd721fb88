#pragma once

#include <string>
#include <vector>

#include "domain/result.hpp"

struct sqlite3;

namespace tarvel {

// One table of the schema that the migrations build, with its columns in order.
struct SchemaTable {
    std::string name;
    std::vector<std::string> columns;
    // Those whose declared type gives them integer affinity (it contains "INT", as SQLite reads it): the
    // program reads them as whole numbers only.
    std::vector<std::string> integer_columns;
    // Those declared NOT NULL.
    std::vector<std::string> not_null_columns;
};

// The tables and columns of a fully migrated "pos.db", read once from a migrated database in memory.
const Result<std::vector<SchemaTable>>& local_schema();

// Whether the connection's database has every table and column of `local_schema`: each table is a
// table (not a view) and a SELECT of all its columns runs. A missing one is Validation with the
// sentence of a file that is not this program's; other failures are Internal.
Result<void> check_local_schema(sqlite3* connection);

}  // namespace tarvel
