#pragma once

#include <memory>

#include "application/ports/backup_source.hpp"
#include "infrastructure/sqlite/local_database.hpp"

namespace tarvel {

// The cloud copy's reading side on "pos.db", and its two tables of bookkeeping (`backup_cursors`,
// `backup_runs`). Each operation holds the database lock for its own statement only.
class SqliteBackupSource : public BackupSource {
  public:
    explicit SqliteBackupSource(std::shared_ptr<LocalDatabase> database) : database_(std::move(database)) {}

    Result<std::optional<EntityId>> terminal_business_id() override;
    // A name holding a control character is refused: the names go into statements and error texts.
    Result<std::vector<std::string>> table_columns(std::string_view table) override;
    // A row without a business is exported with the terminal's; a real value as its shortest decimal
    // text, a blob as null.
    Result<BackupPage> rows_since(std::string_view table, const std::vector<std::string>& columns,
                                  EpochMillis since, std::size_t limit,
                                  const std::optional<BackupPagePosition>& after) override;
    Result<EpochMillis> get_cursor(std::string_view table) override;
    Result<void> set_cursor(std::string_view table, EpochMillis cursor) override;
    Result<BackupRun> last_backup_run() override;
    Result<void> record_backup_run(const BackupRun& run) override;

  private:
    std::shared_ptr<LocalDatabase> database_;
};

// A real as text: the shortest decimal form that reads back to the same number, without exponent and
// without a fraction when it is whole (2.0 gives "2").
std::string backup_real_text(double value);

}  // namespace tarvel
