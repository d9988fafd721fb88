/*
 * Reads and writes the terminal's one settings row. The paper format is stored as text:
 * paper_format_text writes it and parse_paper_format reads it back. The two must agree, or reading
 * fails with an internal error.
 */
#include "infrastructure/sqlite/sqlite_terminal_settings_repository.hpp"

namespace tarvel {

Result<TerminalSettings> SqliteTerminalSettingsRepository::get_terminal_settings() {
    auto connection = database_->lock();
    auto select = TRY(connection.prepare("SELECT paper, series, auto_print, printer_name FROM terminal_settings LIMIT 1"));
    // When no row exists yet, the default-constructed settings are returned instead of an error.
    if (!TRY(select.step())) return TerminalSettings{};
    const std::string paper_text = TRY(select.column_text(0));
    const auto paper = parse_paper_format(paper_text);
    if (!paper) return std::unexpected(AppError::internal("papel desconocido: " + paper_text));
    TerminalSettings settings;
    settings.paper = *paper;
    settings.series = TRY(select.column_text(1));
    settings.auto_print = TRY(select.column_bool(2));
    settings.printer_name = TRY(select.column_optional_text(3));
    return settings;
}

Result<void> SqliteTerminalSettingsRepository::save_terminal_settings(const TerminalSettings& settings,
                                                                      EpochMillis now) {
    auto connection = database_->lock();
    // SQLite takes ON CONFLICT after a SELECT only when the SELECT has a WHERE clause, hence "WHERE true".
    auto upsert = TRY(connection.prepare(
        "INSERT INTO terminal_settings\n"
        "(terminal_id, business_id, paper, series, auto_print, printer_name, created_at, updated_at)\n"
        "SELECT terminal_id, business_id, ?1, ?2, ?3, ?5, ?4, ?4 FROM terminal WHERE true LIMIT 1\n"
        "ON CONFLICT(terminal_id) DO UPDATE SET\n"
        "business_id = excluded.business_id, paper = excluded.paper, series = excluded.series,\n"
        "auto_print = excluded.auto_print, printer_name = excluded.printer_name,\n"
        "updated_at = excluded.updated_at"));
    // Parameters are bound by number, not by column order: ?4 fills both created_at and
    // updated_at, and ?5 is printer_name. terminal_id and business_id are copied from the terminal
    // row, so with no terminal row nothing is inserted. On conflict, created_at keeps its first
    // value.
    TRY_VOID(upsert.bind_text(1, paper_format_text(settings.paper)));
    TRY_VOID(upsert.bind_text(2, settings.series));
    TRY_VOID(upsert.bind_bool(3, settings.auto_print));
    TRY_VOID(upsert.bind_int64(4, now));
    TRY_VOID(upsert.bind_optional_text(5, settings.printer_name));
    return upsert.run();
}

}  // namespace tarvel
