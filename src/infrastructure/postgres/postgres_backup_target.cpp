/*
 * Uploads one page of backup rows to the cloud copy of a table. `upload_rows` checks that each row
 * has one value per column, keeps only the rows of the given business, refuses a page whose texts
 * hold a NUL, then borrows a cloud connection and hands it to `write_page`. `write_page` reads the
 * cloud table's column types, matches the local columns to them, builds batched upsert statements
 * and runs all of them in one transaction, collecting the first column of every row they return. A
 * sent key not among those is logged as left alone. A failure is scoped to the table while the
 * connection stays open, and to the whole cloud otherwise.
 */
#include "infrastructure/postgres/postgres_backup_target.hpp"

#include <algorithm>
#include <map>
#include <pqxx/nontransaction>
#include <pqxx/prepared_statement>
#include <pqxx/result>
#include <pqxx/row>
#include <pqxx/transaction>
#include <set>

#include "domain/log.hpp"
#include "infrastructure/postgres/backup_upsert.hpp"
#include "infrastructure/postgres/cloud_call.hpp"

namespace tarvel {
namespace {

// Bounds the parameters of one statement (a row has at most a few dozen columns).
constexpr std::size_t kRowsPerStatement = 200;

// Name and type of each column of the table in the session's current schema; $1 is the table name,
// so columns of that name in other schemas are not seen.
constexpr std::string_view kColumnsQuery =
    "SELECT column_name, data_type FROM information_schema.columns\n"
    "                 WHERE table_schema = current_schema() AND table_name = $1";

// Rows of another business, or of none, are not this terminal's to write.
std::vector<BackupRow> rows_of_business(const std::vector<std::string>& columns,
                                        const std::vector<BackupRow>& rows, std::string_view business_id) {
    // A table without a business_id column is not split by business, so every row is kept.
    const auto business_column = std::ranges::find(columns, "business_id");
    if (business_column == columns.end()) return rows;
    const auto index = static_cast<std::size_t>(business_column - columns.begin());
    std::vector<BackupRow> selected;
    for (const BackupRow& row : rows) {
        // A NULL or integer value there never matches, so such a row is dropped; with business id
        // "b1" only rows whose value is the text "b1" stay.
        const auto* business = std::get_if<std::string>(&row[index]);
        if (business != nullptr && *business == business_id) selected.push_back(row);
    }
    return selected;
}

// Kinds come back in local column order, so kinds[i] belongs to value i of every row; the first
// local column the cloud table lacks fails the page as Internal before anything is written.
Result<std::vector<CloudColumnKind>> column_kinds(std::string_view table,
                                                  const std::vector<std::string>& columns,
                                                  const std::map<std::string, CloudColumnKind>& remote) {
    std::vector<CloudColumnKind> kinds;
    for (const std::string& column : columns) {
        const auto found = remote.find(column);
        if (found == remote.end()) {
            return std::unexpected(AppError::internal("La columna " + std::string(table) + "." + column +
                                                      " no existe en Neon."));
        }
        kinds.push_back(found->second);
    }
    return kinds;
}

// A key as the messages name it; a NUL in it is shown rather than cut at.
std::string shown_key(const BackupValue& value) {
    // Integers are shown in decimal, texts with each NUL written as the two characters backslash
    // and zero, and any other value as "NULL".
    if (const auto* integer = std::get_if<std::int64_t>(&value)) return std::to_string(*integer);
    if (const auto* text = std::get_if<std::string>(&value)) {
        std::string shown;
        for (const char c : *text) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
        return shown;
    }
    return "NULL";
}

// PostgreSQL text cannot hold U+0000, and libpq would send such a text cut short at it while the pass
// reported success; the page fails instead, naming the row, and nothing of it is written.
Result<void> refuse_texts_with_nul(std::string_view table, std::string_view key_column,
                                   const std::vector<std::string>& columns, const std::vector<BackupRow>& rows) {
    // When the key column is not among the columns, key equals columns.size(), which is every
    // row's size after the check in `upload_rows`, so the row is named "?".
    const auto key = static_cast<std::size_t>(std::ranges::find(columns, key_column) - columns.begin());
    for (const BackupRow& row : rows) {
        for (std::size_t column = 0; column < row.size(); ++column) {
            const auto* text = std::get_if<std::string>(&row[column]);
            // The first NUL found ends the scan; the rest of the page is not looked at.
            if (text == nullptr || text->find('\0') == std::string::npos) continue;
            const std::string named = key < row.size() ? shown_key(row[key]) : "?";
            return std::unexpected(AppError::internal(
                "La fila " + named + " de " + std::string(table) + " tiene un carácter nulo (U+0000) en " +
                columns[column] + ", que la base de datos en la nube no admite; no se subió."));
        }
    }
    return {};
}

void log_rows_left_alone(std::string_view table, std::string_view key_column,
                         const std::vector<std::string>& columns, const std::vector<CloudColumnKind>& kinds,
                         const std::vector<BackupRow>& rows, const std::set<std::string>& written_keys) {
    const auto key = static_cast<std::size_t>(std::ranges::find(columns, key_column) - columns.begin());
    // Without a key column no row can be named, so nothing is logged.
    if (key == columns.size()) return;
    for (const BackupRow& row : rows) {
        // The key is turned into text the same way statement parameters are, so that it can be
        // compared with the returned keys as text; a key with no text form is skipped.
        const auto key_text = cloud_parameter_text(cloud_parameter(kinds[key], row[key]));
        if (!key_text || written_keys.contains(*key_text)) continue;
        log_line("respaldo en la nube: la fila " + *key_text + " de " + std::string(table) +
                 " es de otro negocio en la nube y se dejó como estaba");
    }
}

// Merges the page over one lent connection, in one transaction.
Result<std::size_t> write_page(CloudConnection& cloud, std::string_view table, std::string_view key_column,
                               const std::vector<std::string>& columns, const std::vector<BackupRow>& selected) {
    // The column kinds are read outside the writing transaction, each time this runs.
    const auto remote = TRY(cloud_call([&] {
        pqxx::nontransaction reading(cloud.connection());
        std::map<std::string, CloudColumnKind> kinds;
        for (const auto& row : reading.exec_params(std::string(kColumnsQuery), std::string(table))) {
            kinds[row[0].as<std::string>()] = cloud_column_kind(row[1].as<std::string>());
        }
        return kinds;
    }, &cloud));
    const auto kinds = TRY(column_kinds(table, columns, remote));
    // kRowsPerStatement is passed as the number of rows one statement may carry.
    const auto statements = upsert_statements(table, key_column, columns, kinds, selected, kRowsPerStatement);

    const auto written_keys = TRY(cloud_call([&] {
        // If any statement throws, the work is destroyed without a commit and nothing of the page
        // stays.
        pqxx::work writing(cloud.connection());
        std::set<std::string> keys;
        for (const CloudStatement& statement : statements) {
            std::vector<std::optional<std::string>> parameters;
            // An empty optional goes to the server as SQL NULL.
            parameters.reserve(statement.parameters.size());
            for (const CloudParameter& parameter : statement.parameters) {
                parameters.push_back(cloud_parameter_text(parameter));
            }
            // The server reads each value as the type of the column it goes into.
            const auto answer =
                writing.exec_params(statement.text, pqxx::prepare::make_dynamic_params(parameters));
            // The first column of each returned row is taken as the key of a row written; the set
            // collapses repeats.
            for (const auto& row : answer) keys.insert(row[0].as<std::string>());
        }
        writing.commit();
        return keys;
    }, &cloud));
    // Only a table split by business can hold rows that another business keeps.
    if (std::ranges::find(columns, "business_id") != columns.end()) {
        log_rows_left_alone(table, key_column, columns, kinds, selected, written_keys);
    }
    // The count of rows sent, those left alone included, not the number of keys returned.
    return selected.size();
}

}  // namespace

BackupUpload PostgresBackupTarget::upload_rows(std::string_view table, std::string_view key_column,
                                               const std::vector<std::string>& columns,
                                               const std::vector<BackupRow>& rows,
                                               std::string_view business_id) {
    // Checked before any row is indexed by column position in the helpers below.
    for (const BackupRow& row : rows) {
        if (row.size() != columns.size()) {
            return std::unexpected(AppError::internal("una fila de " + std::string(table) + " no tiene " +
                                                      std::to_string(columns.size()) + " valores"));
        }
    }
    const std::vector<BackupRow> selected = rows_of_business(columns, rows, business_id);
    // Nothing of this business: zero, without borrowing a connection.
    if (selected.empty()) return 0;
    TRY_VOID(refuse_texts_with_nul(table, key_column, columns, selected));

    auto cloud = database_->cloud_connection();
    // Not reaching the cloud at all fails the whole cloud, not just this table.
    if (!cloud) return std::unexpected(BackupUploadFailure(cloud.error(), BackupUploadFailure::Scope::Cloud));
    auto written = write_page(*cloud, table, key_column, columns, selected);
    if (written) return *written;
    // A refusal leaves the connection as it was; a cut or silent server has broken it.
    const auto scope =
        cloud->connection().is_open() ? BackupUploadFailure::Scope::Table : BackupUploadFailure::Scope::Cloud;
    return std::unexpected(BackupUploadFailure(written.error(), scope));
}

}  // namespace tarvel
