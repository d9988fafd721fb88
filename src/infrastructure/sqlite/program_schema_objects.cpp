#include "infrastructure/sqlite/program_schema_objects.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "application/ports/local_backup_store.hpp"
#include "infrastructure/sql/quoted_identifier.hpp"
#include "infrastructure/sqlite/local_migrations.hpp"
#include "infrastructure/sqlite/product_search_index.hpp"
#include "infrastructure/sqlite/side_connection.hpp"
#include "infrastructure/sqlite/sqlite_error.hpp"
#include "infrastructure/sqlite/sqlite_inventory_repository.hpp"
#include "infrastructure/sqlite/sqlite_sale_repository.hpp"

namespace tarvel {
namespace {

// One index, trigger or view as "sqlite_schema" holds it; name and text as bytes, since a copy's need
// not be UTF-8.
struct SchemaObject {
    std::string type;
    std::string name;
    std::string sql;

    bool operator==(const SchemaObject&) const = default;
    bool operator<(const SchemaObject& other) const {
        return std::tie(type, name, sql) < std::tie(other.type, other.name, other.sql);
    }
};

// What the program builds beside the migrations, as the start and the repositories build it.
Result<void> build_program_objects(LocalDatabase& database) {
    TRY_VOID(SqliteSaleRepository::ensure_indexes(database));
    TRY_VOID(SqliteInventoryRepository::ensure_indexes(database));
    auto connection = database.lock();
    return ensure_product_search_index(connection);
}

// In the order they were made, so that each can be made again after what it stands on. The indexes
// SQLite makes for a table's own constraints have no text and come and go with their tables.
Result<std::vector<SchemaObject>> objects_of(LocalDatabase& database) {
    auto connection = database.lock();
    auto statement = TRY(connection.prepare(
        "SELECT type, CAST(name AS BLOB), CAST(sql AS BLOB) FROM sqlite_schema "
        "WHERE type IN ('index', 'trigger', 'view') AND sql IS NOT NULL ORDER BY rowid"));
    std::vector<SchemaObject> objects;
    while (TRY(statement.step())) {
        objects.push_back(
            {TRY(statement.column_text(0)), TRY(statement.column_blob(1)), TRY(statement.column_blob(2))});
    }
    return objects;
}

Result<std::vector<SchemaObject>> read_program_objects() {
    sqlite3* raw = nullptr;
    const int opened =
        sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    SideConnection connection(raw);
    if (opened != SQLITE_OK) return std::unexpected(sqlite_error(raw));
    TRY_VOID(migrate_local_database(raw));
    LocalDatabase reference(connection.release(), ":memory:");
    TRY_VOID(build_program_objects(reference));
    return objects_of(reference);
}

const Result<std::vector<SchemaObject>>& program_objects() {
    static const Result<std::vector<SchemaObject>> objects = read_program_objects();
    return objects;
}

bool holds(const std::vector<SchemaObject>& objects, const SchemaObject& object) {
    return std::find(objects.begin(), objects.end(), object) != objects.end();
}

// IF EXISTS: dropping a view or table already took its triggers with it.
std::string drop_statement(const SchemaObject& object) {
    const std::string kind = object.type == "index" ? "INDEX" : object.type == "trigger" ? "TRIGGER" : "VIEW";
    return "DROP " + kind + " IF EXISTS " + quoted_identifier(object.name);
}

std::vector<SchemaObject> sorted(std::vector<SchemaObject> objects) {
    std::sort(objects.begin(), objects.end());
    return objects;
}

}  // namespace

Result<void> keep_only_program_objects(LocalDatabase& database) {
    const auto& ours = program_objects();
    if (!ours) return std::unexpected(ours.error());
    for (const auto& found : TRY(objects_of(database))) {
        if (holds(*ours, found)) continue;
        auto connection = database.lock();
        TRY_VOID(connection.execute(drop_statement(found)));
    }
    TRY_VOID(build_program_objects(database));
    // What the code above builds is whole by now; what is still missing is of the migrations.
    const auto present = TRY(objects_of(database));
    for (const auto& object : *ours) {
        if (holds(present, object)) continue;
        auto connection = database.lock();
        if (auto made = connection.execute(object.sql); !made) {
            if ((sqlite3_extended_errcode(connection.handle()) & 0xFF) == SQLITE_CONSTRAINT)
                return std::unexpected(not_a_tarvel_database());
            return made;
        }
    }
    if (sorted(TRY(objects_of(database))) != sorted(*ours)) return std::unexpected(not_a_tarvel_database());
    return {};
}

}  // namespace tarvel
