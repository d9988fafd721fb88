#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "application/ports/clock.hpp"
#include "application/ports/id_generator.hpp"
#include "domain/backup_value.hpp"
#include "domain/result.hpp"

namespace tarvel {

// The bookkeeping of the cloud copy: the outcome of the last pass that ended.
struct BackupRun {
    std::optional<EpochMillis> last_attempt_ms;
    std::optional<EpochMillis> last_success_ms;
    std::optional<std::string> last_error;
    std::int64_t rows_uploaded = 0;

    bool operator==(const BackupRun&) const = default;
};

// A stored updated_at exactly as the file holds it (integer, real, text or blob bytes), so that paging
// goes on in the table's own order whatever another program wrote there.
struct StoredBlob {
    std::string bytes;
    bool operator==(const StoredBlob&) const = default;
};
using StoredSortValue = std::variant<std::int64_t, double, std::string, StoredBlob>;

// Where a page ended in a table's order (updated_at, rowid); the next page starts after that row.
struct BackupPagePosition {
    StoredSortValue updated_at;
    std::int64_t rowid = 0;

    bool operator==(const BackupPagePosition&) const = default;
};

struct BackupPage {
    std::vector<BackupRow> rows;
    // The position of the last row; absent when the page is empty.
    std::optional<BackupPagePosition> last;
};

// The local side of the cloud copy: the terminal's business, the copied tables' rows, the per-table
// cursors and the record of the last pass.
class BackupSource {
  public:
    virtual ~BackupSource() = default;

    virtual Result<std::optional<EntityId>> terminal_business_id() = 0;
    // The column names in table order; a copied table missing from the file has none.
    virtual Result<std::vector<std::string>> table_columns(std::string_view table) = 0;
    // Up to `limit` rows in the order (updated_at, rowid), one value per requested column in the requested
    // order: from the first row whose updated_at is `since` or later, or, given `after`, from the row
    // after that position. Paging by position rather than by count keeps a row written between two pages
    // from shifting another row out of the pass.
    virtual Result<BackupPage> rows_since(std::string_view table, const std::vector<std::string>& columns,
                                          EpochMillis since, std::size_t limit,
                                          const std::optional<BackupPagePosition>& after) = 0;
    // 0 for a table never copied.
    virtual Result<EpochMillis> get_cursor(std::string_view table) = 0;
    virtual Result<void> set_cursor(std::string_view table, EpochMillis cursor) = 0;
    // Before any pass: every field absent and no rows.
    virtual Result<BackupRun> last_backup_run() = 0;
    virtual Result<void> record_backup_run(const BackupRun& run) = 0;
};

}  // namespace tarvel
