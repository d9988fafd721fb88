#include "application/backup_service.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "application/backup_tables.hpp"

namespace tarvel {
namespace {

const std::string kNoBusiness = "Esta caja aún no tiene negocio: inicia sesión una vez para asignarlo.";

// What the settings page shows of a failed pass.
std::string failure_text(const AppError& error) {
    if (error.kind() == AppError::Kind::Validation || error.kind() == AppError::Kind::DiskFull ||
        error.kind() == AppError::Kind::Internal)
        return error.text();
    return error.debug_string();
}

EpochMillis read_from(EpochMillis cursor) {
    constexpr EpochMillis lowest = std::numeric_limits<EpochMillis>::min();
    return cursor < lowest + BACKUP_LATE_COMMIT_WINDOW_MS ? lowest : cursor - BACKUP_LATE_COMMIT_WINDOW_MS;
}

}  // namespace

BackupService::BackupService(std::shared_ptr<BackupSource> source, std::shared_ptr<BackupTarget> target,
                             std::shared_ptr<Clock> clock, std::chrono::milliseconds join_limit)
    : source_(std::move(source)), target_(std::move(target)), clock_(std::move(clock)), passes_(join_limit) {}

Result<BackupRunSummary> BackupService::run_backup() {
    auto outcome = pass_or_join();
    if (!outcome) return std::unexpected(AppError::validation(std::string(BACKUP_STILL_RUNNING)));
    return std::move(*outcome);
}

Result<BackupRun> BackupService::run_now() {
    // A pass's own failure is in the record; only a caller that gave up waiting has nothing to show there.
    if (!pass_or_join()) return std::unexpected(AppError::validation(std::string(BACKUP_STILL_RUNNING)));
    return last_backup_run();
}

std::optional<Result<BackupRunSummary>> BackupService::pass_or_join() {
    return passes_.run_or_join([this] { return make_pass(); });
}

Result<BackupRunSummary> BackupService::make_pass() {
    const EpochMillis now = clock_->now_ms();
    const BackupRun previous = TRY(source_->last_backup_run());
    auto copied = copy_tables();
    if (copied) {
        TRY_VOID(source_->record_backup_run(BackupRun{now, now, std::nullopt, copied->total}));
        return copied;
    }
    TRY_VOID(source_->record_backup_run(
        BackupRun{now, previous.last_success_ms, failure_text(copied.error()), previous.rows_uploaded}));
    return std::unexpected(copied.error());
}

Result<void> BackupService::run_backup_when_due() {
    const auto business = source_->terminal_business_id();
    if (!business || !*business) return {};
    const auto last = source_->last_backup_run();
    if (!last) return {};
    // A last success later than now (the clock was set back) is not due either.
    if (last->last_success_ms && *last->last_success_ms > clock_->now_ms() - BACKUP_DUE_AFTER_MS) return {};
    TRY(run_backup());
    return {};
}

Result<BackupRun> BackupService::last_backup_run() const {
    return source_->last_backup_run();
}

// A table that fails does not hold back the others: one row the cloud refuses would otherwise keep every
// later table out of the cloud for good. The failed table keeps its cursor, so its rows go again next pass,
// and the pass answers the first failure. A cloud that cannot be reached ends the pass at once: every
// later table would only wait out the same connection limits.
Result<BackupRunSummary> BackupService::copy_tables() {
    const auto business = TRY(source_->terminal_business_id());
    if (!business) return std::unexpected(AppError::validation(kNoBusiness));
    BackupRunSummary summary;
    std::optional<AppError> first_failure;
    for (const BackupTable& entry : BACKUP_TABLES) {
        const auto count = copy_table(entry.table, entry.key_column, *business);
        if (!count) {
            if (!first_failure) first_failure = count.error().error;
            if (count.error().scope == BackupUploadFailure::Scope::Cloud) break;
            continue;
        }
        if (*count == 0) continue;
        summary.tables.push_back(BackupTableCount{std::string(entry.table), *count});
        summary.total += *count;
    }
    if (first_failure) return std::unexpected(std::move(*first_failure));
    return summary;
}

// Sends every row from a little before the cursor, counts those newer than the cursor, and moves the
// cursor only once the whole table is in the cloud.
std::expected<std::int64_t, BackupUploadFailure> BackupService::copy_table(std::string_view table,
                                                                           std::string_view key_column,
                                                                           const std::string& business_id) {
    const EpochMillis cursor = TRY(source_->get_cursor(table));
    const std::vector<std::string> columns = TRY(source_->table_columns(table));
    const auto updated_at = std::ranges::find(columns, "updated_at");
    if (updated_at == columns.end()) {
        return std::unexpected(
            AppError::internal("La tabla " + std::string(table) + " no tiene updated_at."));
    }
    const auto updated_at_index = static_cast<std::size_t>(updated_at - columns.begin());

    EpochMillis high = cursor;
    std::int64_t count = 0;
    std::optional<BackupPagePosition> after;
    for (;;) {
        const BackupPage page =
            TRY(source_->rows_since(table, columns, read_from(cursor), BACKUP_PAGE_ROWS, after));
        if (page.rows.empty()) break;
        TRY(target_->upload_rows(table, key_column, columns, page.rows, business_id));
        for (const BackupRow& row : page.rows) {
            const auto* stamp =
                updated_at_index < row.size() ? std::get_if<std::int64_t>(&row[updated_at_index]) : nullptr;
            if (stamp == nullptr) continue;  // a null or text stamp is sent but neither counted nor a cursor
            if (*stamp > cursor) ++count;
            high = std::max(high, *stamp);
        }
        if (page.rows.size() < BACKUP_PAGE_ROWS) break;
        after = page.last;
    }
    if (high > cursor) TRY_VOID(source_->set_cursor(table, high));
    return count;
}

}  // namespace tarvel
