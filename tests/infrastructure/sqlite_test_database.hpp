#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "infrastructure/sqlite/local_database.hpp"
#include "infrastructure/sqlite/local_migrations.hpp"

namespace tarvel::testing {

// A plain connection to a "pos.db" outside LocalDatabase, to build files in past states and to look at
// them the way another program would.
class RawDatabase {
public:
    explicit RawDatabase(const std::filesystem::path& folder) {
        const auto file = (folder / LOCAL_DATABASE_FILE_NAME).string();
        if (sqlite3_open(file.c_str(), &connection_) != SQLITE_OK) ADD_FAILURE() << sqlite3_errmsg(connection_);
    }
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;
    ~RawDatabase() { sqlite3_close_v2(connection_); }

    // Fails the test on an error; for set-up statements that must work.
    void exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(connection_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (message ? message : "?");
        }
        sqlite3_free(message);
    }

    // Every row of a query, each column as text or none for NULL.
    std::vector<std::vector<std::optional<std::string>>> rows(const std::string& sql) {
        std::vector<std::vector<std::optional<std::string>>> rows;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(connection_);
            return rows;
        }
        while (sqlite3_step(statement) == SQLITE_ROW) {
            auto& row = rows.emplace_back();
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                const auto* text = sqlite3_column_text(statement, column);
                row.push_back(text ? std::optional<std::string>(reinterpret_cast<const char*>(text))
                                   : std::nullopt);
            }
        }
        sqlite3_finalize(statement);
        return rows;
    }

    // The first column of every row, as text ("NULL" for null).
    std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> values;
        for (const auto& row : rows(sql)) values.push_back(row.empty() ? "" : row[0].value_or("NULL"));
        return values;
    }

    std::string value(const std::string& sql) {
        const auto values = column(sql);
        return values.empty() ? "<no row>" : values.front();
    }

    std::int64_t user_version() { return std::stoll(value("PRAGMA user_version")); }

    // Applies only the first `steps` migration steps, as an older release would have left the file.
    void migrate_to(int steps) {
        for (int step = 1; step <= steps; ++step) exec(std::string(LOCAL_MIGRATIONS[static_cast<std::size_t>(step - 1)]));
        exec("PRAGMA user_version = " + std::to_string(steps));
    }

private:
    sqlite3* connection_ = nullptr;
};

inline std::shared_ptr<LocalDatabase> open_or_fail(const std::filesystem::path& folder) {
    auto opened = open_local_database(folder);
    if (!opened) {
        ADD_FAILURE() << opened.error().debug_string();
        return nullptr;
    }
    return *opened;
}

}  // namespace tarvel::testing
