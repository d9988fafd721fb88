/*
 * Keeps the single terminal row and its binding to a business. Both methods run inside a
 * transaction on the locked connection, read the row through read_terminal, and write times taken
 * from the caller's now. ensure_terminal creates the row once. assign_business binds it at most
 * once and then stamps the audit and settings rows that have no business.
 */
#include "infrastructure/sqlite/sqlite_terminal_repository.hpp"

namespace tarvel {

namespace {

// Reads only the first terminal row, with business_id read as optional text. An empty table gives
// nullopt.
Result<std::optional<Terminal>> read_terminal(LocalDatabase::Connection& connection) {
    auto select = TRY(connection.prepare("SELECT terminal_id, business_id FROM terminal LIMIT 1"));
    if (!TRY(select.step())) return std::nullopt;
    return Terminal{TRY(select.column_text(0)), TRY(select.column_optional_text(1))};
}

}  // namespace

Result<Terminal> SqliteTerminalRepository::ensure_terminal(const EntityId& new_terminal_id, EpochMillis now) {
    auto connection = database_->lock();
    auto transaction = TRY(connection.begin());
    // If a row already exists it wins: new_terminal_id is ignored and the stored id is returned.
    if (auto existing = TRY(read_terminal(connection))) {
        TRY_VOID(transaction.commit());
        return *existing;
    }
    auto insert = TRY(connection.prepare("INSERT INTO terminal (terminal_id, created_at, updated_at) VALUES (?1, ?2, ?2)"));
    TRY_VOID(insert.bind_text(1, new_terminal_id));
    TRY_VOID(insert.bind_int64(2, now));
    TRY_VOID(insert.run());
    TRY_VOID(transaction.commit());
    return Terminal{new_terminal_id, std::nullopt};
}

Result<std::optional<EntityId>> SqliteTerminalRepository::assign_business(const EntityId& business_id,
                                                                         EpochMillis now) {
    auto connection = database_->lock();
    auto transaction = TRY(connection.begin());

    // The IS NULL test makes the binding one-shot. Once a business is bound, a call with another
    // id changes nothing: if the terminal is bound to A and this is called with B, it returns A.
    auto bind = TRY(connection.prepare("UPDATE terminal SET business_id = ?1, updated_at = ?2 WHERE business_id IS NULL"));
    TRY_VOID(bind.bind_text(1, business_id));
    TRY_VOID(bind.bind_int64(2, now));
    TRY_VOID(bind.run());

    // Whoever bound first, the rows without a business belong to the binding that stands, never to a
    // business that lost the race.
    const auto terminal = TRY(read_terminal(connection));
    const std::optional<EntityId> bound = terminal ? terminal->business_id : std::nullopt;
    if (bound) {
        for (const char* sql : {"UPDATE audit_log SET business_id = ?1 WHERE business_id IS NULL",
                                "UPDATE terminal_settings SET business_id = ?1 WHERE business_id IS NULL"}) {
            auto stamp = TRY(connection.prepare(sql));
            TRY_VOID(stamp.bind_text(1, *bound));
            TRY_VOID(stamp.run());
        }
    }
    TRY_VOID(transaction.commit());
    return bound;
}

}  // namespace tarvel
