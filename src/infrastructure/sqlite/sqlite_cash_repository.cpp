#include "infrastructure/sqlite/sqlite_cash_repository.hpp"

#include <string>

namespace tarvel {

namespace {

constexpr std::string_view SESSION_COLUMNS =
    "id, opened_by, opened_at, opening_float, closed_by, closed_at, expected_cash, counted_cash, notes";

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
    if (!parsed)
        return std::unexpected(AppError::internal("columna kind: movimiento de caja desconocido: " + kind));
    movement.kind = *parsed;
    movement.amount = TRY(row.column_int64(3));
    movement.reason = TRY(row.column_text(4));
    movement.user_id = TRY(row.column_int64(5));
    movement.created_at = TRY(row.column_int64(6));
    return movement;
}

// One integer from a query over the session (?1) and, when given, a method or kind text (?2).
Result<std::int64_t> session_figure(LocalDatabase::Connection& connection, std::string_view sql,
                                    std::string_view session_id,
                                    std::optional<std::string_view> text = std::nullopt) {
    auto statement = TRY(connection.prepare(sql));
    TRY_VOID(statement.bind_text(1, session_id));
    if (text) TRY_VOID(statement.bind_text(2, *text));
    if (!TRY(statement.step()))
        return std::unexpected(AppError::internal("la consulta del resumen no devolvió filas"));
    return statement.column_int64(0);
}

constexpr std::string_view OPENING_FLOAT_SQL = "SELECT opening_float FROM cash_sessions WHERE id = ?1";
// A sale of the session (`s`) drops out only for a void made while the session was open: a later void pays
// its refund from the drawer open at that time, and a closed drawer keeps the figures its count was set
// against. The void and the close both take their time from the program's clock; the void's cash
// movement is no guide, since a void within the sale's own session or without cash writes none.
const std::string UNLESS_VOIDED_WHILE_OPEN =
    "AND NOT EXISTS (SELECT 1 FROM sale_voids v JOIN cash_sessions c ON c.id = s.cash_session_id\n"
    "WHERE v.sale_id = s.id AND (c.closed_at IS NULL OR v.created_at <= c.closed_at))";
const std::string SALES_COUNT_SQL =
    "SELECT COUNT(*) FROM sales s\n"
    "WHERE s.cash_session_id = ?1\n" +
    UNLESS_VOIDED_WHILE_OPEN;
const std::string METHOD_SUM_SQL =
    "SELECT COALESCE(SUM(p.amount), 0) FROM sale_payments p JOIN sales s ON s.id = p.sale_id\n"
    "WHERE s.cash_session_id = ?1 AND p.method = ?2\n" +
    UNLESS_VOIDED_WHILE_OPEN;
constexpr std::string_view MOVEMENT_SUM_SQL =
    "SELECT COALESCE(SUM(amount), 0) FROM cash_movements WHERE session_id = ?1 AND kind = ?2";
// Account payments are stored negative, so the negated sum is what was received.
constexpr std::string_view COLLECTED_CASH_SQL =
    "SELECT COALESCE(-SUM(amount), 0) FROM credit_entries\n"
    "WHERE cash_session_id = ?1 AND kind = 'payment' AND method = 'cash'";
constexpr std::string_view COLLECTED_OTHER_SQL =
    "SELECT COALESCE(-SUM(amount), 0) FROM credit_entries\n"
    "WHERE cash_session_id = ?1 AND kind = 'payment' AND method <> 'cash'";

// On the held connection, so that its queries see one state of the database.
Result<CashSummary> compute_cash_summary(LocalDatabase::Connection& connection, std::string_view session_id) {
    CashSummary summary;
    summary.opening_float = TRY(session_figure(connection, OPENING_FLOAT_SQL, session_id));
    summary.sales_count = TRY(session_figure(connection, SALES_COUNT_SQL, session_id));
    summary.cash_sales = TRY(session_figure(connection, METHOD_SUM_SQL, session_id, "cash"));
    summary.transfer_sales = TRY(session_figure(connection, METHOD_SUM_SQL, session_id, "transfer"));
    summary.card_sales = TRY(session_figure(connection, METHOD_SUM_SQL, session_id, "card"));
    summary.credit_sales = TRY(session_figure(connection, METHOD_SUM_SQL, session_id, "credit"));
    summary.cash_in = TRY(session_figure(connection, MOVEMENT_SUM_SQL, session_id, "in"));
    summary.cash_out = TRY(session_figure(connection, MOVEMENT_SUM_SQL, session_id, "out"));
    summary.void_refunds = TRY(session_figure(connection, MOVEMENT_SUM_SQL, session_id, "void_refund"));
    summary.credit_collected_cash = TRY(session_figure(connection, COLLECTED_CASH_SQL, session_id));
    summary.credit_collected_other = TRY(session_figure(connection, COLLECTED_OTHER_SQL, session_id));
    return summary;
}

AppError missing_row() {
    return AppError::internal("caja sin fila");
}

}  // namespace

Result<std::optional<CashSession>> SqliteCashRepository::find_open_session(std::string_view terminal_id) {
    auto connection = database_->lock();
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
    auto transaction = TRY(connection.begin());

    auto open =
        TRY(connection.prepare("SELECT 1 FROM cash_sessions WHERE terminal_id = ?1 AND closed_at IS NULL"));
    TRY_VOID(open.bind_text(1, terminal_id));
    if (TRY(open.step())) return std::unexpected(AppError::validation("Ya hay una caja abierta."));

    const EntityId id = ids_->new_id();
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
    if (!TRY(open.step())) return std::unexpected(AppError::validation("Abre la caja primero."));
    const std::string session_id = TRY(open.column_text(0));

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
    if (session->closing) return std::unexpected(AppError::validation("La caja ya está cerrada."));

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
    TRY_VOID(update.bind_int64(6, counted_cash - expected));
    TRY_VOID(update.bind_optional_text(7, notes));
    TRY_VOID(update.run());

    auto closed = TRY(session_by_id(connection, session_id));
    if (!closed) return std::unexpected(missing_row());
    TRY_VOID(transaction.commit());
    return std::move(*closed);
}

}  // namespace tarvel
