/*
 * Stores a terminal's cash sessions and movements, and builds a session's summary from the summary
 * statements. Each public method takes the database lock for its whole run. The writing methods
 * open a transaction, check the session's state, write, and read the row back before they commit,
 * so the value they return is the row as stored. A session is open while closed_at is null.
 * Closing computes the expected cash from the summary on the same connection and stores its
 * difference from the counted cash. The helpers turn rows into domain values and report unknown
 * kinds or missing rows as errors.
 */
#include "infrastructure/sqlite/sqlite_cash_repository.hpp"

#include <initializer_list>
#include <string>

#include "infrastructure/sqlite/cash_summary_statements.hpp"

namespace tarvel {

namespace {

// read_session reads these columns by position (0 id, 5 closed_at, 8 notes), so reordering this
// list means changing the indexes there.
constexpr std::string_view SESSION_COLUMNS =
    "id, opened_by, opened_at, opening_float, closed_by, closed_at, expected_cash, counted_cash, notes";

// `rest` is pasted after the table name and must bring its own clause and parameters; for example,
// "WHERE id = ?1" gives "SELECT id, ... FROM cash_sessions WHERE id = ?1".
std::string select_sessions(std::string_view rest) {
    return "SELECT " + std::string(SESSION_COLUMNS) + " FROM cash_sessions " + std::string(rest);
}

// closed_at decides the state; the closing columns of an open row are not looked at.
Result<CashSession> read_session(const Statement& row) {
    CashSession session;
    session.id = TRY(row.column_text(0));
    session.opened_by = TRY(row.column_int64(1));
    session.opened_at = TRY(row.column_int64(2));
    session.opening_float = TRY(row.column_int64(3));
    // Column 5 is closed_at; when it is null the session is returned open, with no closing.
    if (row.column_is_null(5)) return session;
    CashClosing closing;
    closing.closed_by = TRY(row.column_int64(4));
    closing.closed_at = TRY(row.column_int64(5));
    closing.expected_cash = TRY(row.column_int64(6));
    closing.counted_cash = TRY(row.column_int64(7));
    closing.notes = TRY(row.column_optional_text(8));
    session.closing = std::move(closing);
    return session;
}

// The argument is always bound as ?1, so `rest` must use exactly that parameter. Only the first
// row is read, and no row gives an empty optional.
Result<std::optional<CashSession>> read_one_session(LocalDatabase::Connection& connection,
                                                    std::string_view rest, std::string_view argument) {
    auto statement = TRY(connection.prepare(select_sessions(rest)));
    TRY_VOID(statement.bind_text(1, argument));
    if (!TRY(statement.step())) return std::optional<CashSession>{};
    return std::optional<CashSession>(TRY(read_session(statement)));
}

Result<std::optional<CashSession>> session_by_id(LocalDatabase::Connection& connection, std::string_view id) {
    return read_one_session(connection, "WHERE id = ?1", id);
}

Result<CashMovement> read_movement(const Statement& row) {
    CashMovement movement;
    movement.id = TRY(row.column_text(0));
    movement.session_id = TRY(row.column_text(1));
    const std::string kind = TRY(row.column_text(2));
    const auto parsed = cash_movement_kind_from_text(kind);
    // A kind text that does not parse is an internal error that carries the text, rather than a
    // movement with a made-up kind.
    if (!parsed)
        return std::unexpected(AppError::internal("columna kind: movimiento de caja desconocido: " + kind));
    movement.kind = *parsed;
    movement.amount = TRY(row.column_int64(3));
    movement.reason = TRY(row.column_text(4));
    movement.user_id = TRY(row.column_int64(5));
    movement.created_at = TRY(row.column_int64(6));
    return movement;
}

// The integers of a query's one row over the session (?1), in column order.
Result<void> read_session_figures(LocalDatabase::Connection& connection, std::string_view sql,
                                  std::string_view session_id, std::initializer_list<std::int64_t*> figures) {
    auto statement = TRY(connection.prepare(sql));
    TRY_VOID(statement.bind_text(1, session_id));
    // The query must produce exactly one row; no row is an internal error, not a zero summary.
    if (!TRY(statement.step()))
        return std::unexpected(AppError::internal("la consulta del resumen no devolvió filas"));
    int column = 0;
    // Each pointer takes the column at its place in the list. For SALES_FIGURES_SQL, column 0 goes
    // to sales_count and column 4 to credit_sales, so the list must follow the query's column
    // order.
    for (std::int64_t* figure : figures) *figure = TRY(statement.column_int64(column++));
    return {};
}

// On the held connection, so that its queries see one state of the database.
Result<CashSummary> compute_cash_summary(LocalDatabase::Connection& connection, std::string_view session_id) {
    // Each of the four queries fills only its own fields; any field not listed keeps CashSummary's
    // default.
    CashSummary summary;
    TRY_VOID(read_session_figures(connection, OPENING_FLOAT_SQL, session_id, {&summary.opening_float}));
    TRY_VOID(read_session_figures(connection, SALES_FIGURES_SQL, session_id,
                                  {&summary.sales_count, &summary.cash_sales, &summary.transfer_sales,
                                   &summary.card_sales, &summary.credit_sales}));
    TRY_VOID(read_session_figures(connection, MOVEMENT_FIGURES_SQL, session_id,
                                  {&summary.cash_in, &summary.cash_out, &summary.void_refunds}));
    TRY_VOID(read_session_figures(connection, COLLECTED_FIGURES_SQL, session_id,
                                  {&summary.credit_collected_cash, &summary.credit_collected_other}));
    return summary;
}

// Used when a row that was just written cannot be read back inside the same transaction.
AppError missing_row() {
    return AppError::internal("caja sin fila");
}

}  // namespace

Result<std::optional<CashSession>> SqliteCashRepository::find_open_session(std::string_view terminal_id) {
    auto connection = database_->lock();
    // open_cash_session refuses a second open session on a terminal, so at most one row is
    // expected here; only the first row is read.
    return read_one_session(connection, "WHERE terminal_id = ?1 AND closed_at IS NULL", terminal_id);
}

Result<std::optional<CashSession>> SqliteCashRepository::get_cash_session(std::string_view session_id) {
    auto connection = database_->lock();
    return session_by_id(connection, session_id);
}

Result<std::vector<CashSession>> SqliteCashRepository::list_recent_sessions(std::string_view terminal_id,
                                                                            std::int64_t limit) {
    auto connection = database_->lock();
    auto statement = TRY(connection.prepare(
        select_sessions("WHERE terminal_id = ?1\nORDER BY opened_at DESC, rowid DESC LIMIT ?2")));
    TRY_VOID(statement.bind_text(1, terminal_id));
    TRY_VOID(statement.bind_int64(2, limit));
    std::vector<CashSession> sessions;
    while (TRY(statement.step())) sessions.push_back(TRY(read_session(statement)));
    return sessions;
}

Result<CashSession> SqliteCashRepository::open_cash_session(std::string_view terminal_id,
                                                            std::int64_t user_id, Money opening_float,
                                                            EpochMillis now) {
    auto connection = database_->lock();
    // The check for an open session, the insert and the read-back all run in one transaction, and
    // it is committed only after the read-back succeeds.
    auto transaction = TRY(connection.begin());

    auto open =
        TRY(connection.prepare("SELECT 1 FROM cash_sessions WHERE terminal_id = ?1 AND closed_at IS NULL"));
    TRY_VOID(open.bind_text(1, terminal_id));
    // Any open row for this terminal refuses the request with a validation message, so the
    // terminal never gets a second open session.
    if (TRY(open.step())) return std::unexpected(AppError::validation("Ya hay una caja abierta."));

    const EntityId id = ids_->new_id();
    // business_id comes from the first row of the terminal table. ?4 (now) fills opened_at,
    // created_at and updated_at alike.
    auto insert = TRY(connection.prepare(
        "INSERT INTO cash_sessions\n"
        "(id, business_id, terminal_id, opened_by, opened_at, opening_float, created_at, updated_at)\n"
        "VALUES (?1, (SELECT business_id FROM terminal LIMIT 1), ?2, ?3, ?4, ?5, ?4, ?4)"));
    TRY_VOID(insert.bind_text(1, id));
    TRY_VOID(insert.bind_text(2, terminal_id));
    TRY_VOID(insert.bind_int64(3, user_id));
    TRY_VOID(insert.bind_int64(4, now));
    TRY_VOID(insert.bind_int64(5, opening_float));
    TRY_VOID(insert.run());

    // Reading the new row back returns the session as the database holds it, including any column
    // defaults.
    auto session = TRY(session_by_id(connection, id));
    if (!session) return std::unexpected(missing_row());
    TRY_VOID(transaction.commit());
    return std::move(*session);
}

Result<CashMovement> SqliteCashRepository::add_cash_movement(std::string_view terminal_id,
                                                             CashMovementKind kind, Money amount,
                                                             std::string_view reason, std::int64_t user_id,
                                                             EpochMillis now) {
    auto connection = database_->lock();
    auto transaction = TRY(connection.begin());

    auto open =
        TRY(connection.prepare("SELECT id FROM cash_sessions WHERE terminal_id = ?1 AND closed_at IS NULL"));
    TRY_VOID(open.bind_text(1, terminal_id));
    // Without an open session no movement can be recorded; this is a validation error, not an
    // internal one.
    if (!TRY(open.step())) return std::unexpected(AppError::validation("Abre la caja primero."));
    const std::string session_id = TRY(open.column_text(0));

    // The returned movement is built before the insert, and its kind is stored in the text form
    // that read_movement parses back.
    CashMovement movement{ids_->new_id(), session_id, kind, amount, std::string(reason), user_id, now};
    auto insert = TRY(connection.prepare(
        "INSERT INTO cash_movements\n"
        "(id, business_id, session_id, kind, amount, reason, user_id, created_at, updated_at)\n"
        "VALUES (?1, (SELECT business_id FROM terminal LIMIT 1), ?2, ?3, ?4, ?5, ?6, ?7, ?7)"));
    TRY_VOID(insert.bind_text(1, movement.id));
    TRY_VOID(insert.bind_text(2, movement.session_id));
    TRY_VOID(insert.bind_text(3, cash_movement_kind_text(kind)));
    TRY_VOID(insert.bind_int64(4, amount));
    TRY_VOID(insert.bind_text(5, movement.reason));
    TRY_VOID(insert.bind_int64(6, user_id));
    TRY_VOID(insert.bind_int64(7, now));
    TRY_VOID(insert.run());
    TRY_VOID(transaction.commit());
    return movement;
}

Result<std::vector<CashMovement>> SqliteCashRepository::list_cash_movements(std::string_view session_id) {
    auto connection = database_->lock();
    auto statement = TRY(connection.prepare(
        "SELECT id, session_id, kind, amount, reason, user_id, created_at FROM cash_movements\n"
        "WHERE session_id = ?1 ORDER BY created_at, id"));
    TRY_VOID(statement.bind_text(1, session_id));
    std::vector<CashMovement> movements;
    while (TRY(statement.step())) movements.push_back(TRY(read_movement(statement)));
    return movements;
}

Result<CashSummary> SqliteCashRepository::cash_session_summary(std::string_view session_id) {
    auto connection = database_->lock();
    // The lock is held across all four summary queries so that they read one state of the
    // database.
    return compute_cash_summary(connection, session_id);
}

Result<CashSession> SqliteCashRepository::close_cash_session(std::string_view session_id,
                                                             std::int64_t user_id, Money counted_cash,
                                                             const std::optional<std::string>& notes,
                                                             EpochMillis now) {
    auto connection = database_->lock();
    auto transaction = TRY(connection.begin());

    const auto session = TRY(session_by_id(connection, session_id));
    if (!session) return std::unexpected(AppError::validation("Esa caja ya no existe."));
    // A missing session and an already closed one are both validation errors, checked inside the
    // transaction before anything is written.
    if (session->closing) return std::unexpected(AppError::validation("La caja ya está cerrada."));

    // The summary is computed on the same connection inside the transaction, so the expected cash
    // matches the state that is being closed.
    const CashSummary summary = TRY(compute_cash_summary(connection, session_id));
    const Money expected = expected_cash(summary);
    auto update = TRY(connection.prepare(
        "UPDATE cash_sessions SET closed_by = ?2, closed_at = ?3, expected_cash = ?4, counted_cash = ?5,\n"
        "difference = ?6, notes = ?7, updated_at = ?3\n"
        "WHERE id = ?1"));
    TRY_VOID(update.bind_text(1, session_id));
    TRY_VOID(update.bind_int64(2, user_id));
    TRY_VOID(update.bind_int64(3, now));
    TRY_VOID(update.bind_int64(4, expected));
    TRY_VOID(update.bind_int64(5, counted_cash));
    // difference = counted minus expected: an expected 10000 and a counted 9500 store -500.
    TRY_VOID(update.bind_int64(6, counted_cash - expected));
    TRY_VOID(update.bind_optional_text(7, notes));
    TRY_VOID(update.run());

    // The closed row is read back so that the caller gets the stored closing values.
    auto closed = TRY(session_by_id(connection, session_id));
    if (!closed) return std::unexpected(missing_row());
    TRY_VOID(transaction.commit());
    return std::move(*closed);
}

}  // namespace tarvel
