#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/ports/backup_source.hpp"
#include "application/ports/backup_target.hpp"
#include "application/ports/clock.hpp"
#include "application/shared_run.hpp"
#include "domain/result.hpp"

namespace tarvel {

// Rows read per page, and at most sent per statement.
inline constexpr std::size_t BACKUP_PAGE_ROWS = 200;

// Each pass reads this far back from a table's cursor: a row stamped before a row already sent but
// committed after it is still picked up. The cloud merges by key, so sending a row again is harmless.
inline constexpr EpochMillis BACKUP_LATE_COMMIT_WINDOW_MS = 10 * 60 * 1000;

// The automatic copy runs once the last success is this old, or when there was none.
inline constexpr EpochMillis BACKUP_DUE_AFTER_MS = 24 * 60 * 60 * 1000;

// The longest a caller waits for the pass under way: a pass over a cloud that does not answer ends at its
// first failed statement, well within it.
inline constexpr std::chrono::milliseconds BACKUP_JOIN_LIMIT = std::chrono::seconds(100);

inline constexpr std::string_view BACKUP_STILL_RUNNING =
    "Ya hay una copia en la nube en curso; inténtalo de nuevo en unos minutos.";

struct BackupTableCount {
    std::string table;
    std::int64_t rows = 0;

    bool operator==(const BackupTableCount&) const = default;
};

// What a successful pass counted: rows newer than their table's cursor, per table that had any.
struct BackupRunSummary {
    std::vector<BackupTableCount> tables;
    std::int64_t total = 0;
};

// Keeps a copy of this terminal's business tables in the cloud database: each pass sends, table by table,
// the rows changed since that table's cursor, and records its outcome for the settings page. Exists only
// in the cloud database mode; shared by the `backup` state and the cloud copy loop.
class BackupService {
  public:
    BackupService(std::shared_ptr<BackupSource> source, std::shared_ptr<BackupTarget> target,
                  std::shared_ptr<Clock> clock, std::chrono::milliseconds join_limit = BACKUP_JOIN_LIMIT);

    // One whole pass over every table, recorded before it returns; a table that fails is left for the
    // next pass and the first failure is the answer. Passes run one at a time: a caller that finds one
    // under way waits for it, at most the join limit, and answers its outcome instead of making another
    // (Validation BACKUP_STILL_RUNNING when it did not end in time).
    Result<BackupRunSummary> run_backup();

    // A pass on demand, as `run_backup`, answering the record it left: a failed pass shows there. Only a
    // pass under way that outlasts the join limit, of which the record says nothing, is answered as an error.
    Result<BackupRun> run_now();

    // One turn of the cloud copy loop: a pass when the terminal has a business and the last success is a
    // day old or there was none. Only the pass's own error is answered (for the loop to log); a terminal
    // without a business or an unreadable record is passed over in silence.
    Result<void> run_backup_when_due();

    Result<BackupRun> last_backup_run() const;

  private:
    // The pass this caller made or waited for; none when the one under way outlasted the join limit.
    std::optional<Result<BackupRunSummary>> pass_or_join();
    Result<BackupRunSummary> make_pass();
    Result<BackupRunSummary> copy_tables();
    std::expected<std::int64_t, BackupUploadFailure> copy_table(std::string_view table,
                                                                std::string_view key_column,
                                                                const std::string& business_id);

    std::shared_ptr<BackupSource> source_;
    std::shared_ptr<BackupTarget> target_;
    std::shared_ptr<Clock> clock_;

    // Two passes must never interleave their cursors.
    SharedRun<Result<BackupRunSummary>> passes_;
};

// The `backup` state: empty outside the cloud database mode.
struct BackupState {
    std::shared_ptr<BackupService> service;
};

}  // namespace tarvel
