/*
 * Test helpers that insert fixed rows into cash_sessions, sales and credit_entries through a raw
 * connection, building each INSERT by splicing the caller's strings into the SQL text. Every
 * column the caller does not name gets a fixed literal, so tests vary only ids, links, amounts and
 * times.
 */
#pragma once

#include <cstdint>
#include <string>

#include "infrastructure/sqlite_test_database.hpp"

namespace tarvel::testing {

// Rows that other parts of the system write into the tables the credit ledger reads (cash sessions,
// sales, charges and voids), put in place with plain SQL.

inline void insert_cash_session(RawDatabase& raw, const std::string& id, const std::string& terminal_id,
                                bool open) {
    // An open session stores NULL in closed_at and a closed one stores 2; opened_at, created_at
    // and updated_at are always 1.
    raw.exec(
        "INSERT INTO cash_sessions (id, terminal_id, opened_by, opened_at, opening_float, closed_at, "
        "created_at, "
        "updated_at) VALUES ('" +
        id + "', '" + terminal_id + "', 1, 1, 0, " + (open ? "NULL" : "2") + ", 1, 1)");
}

inline void insert_sale(RawDatabase& raw, const std::string& id, const std::string& session_id,
                        const std::string& receipt_no, std::int64_t number) {
    // Every sale is on terminal-1 in series A with gross, total and paid of 100; `number` goes in
    // unquoted while `receipt_no` is quoted.
    raw.exec(
        "INSERT INTO sales (id, terminal_id, cash_session_id, series, number, receipt_no, user_id, gross, "
        "discount_total, tax_total, total, paid, change_given, created_at, updated_at) VALUES ('" +
        id + "', 'terminal-1', '" + session_id + "', 'A', " + std::to_string(number) + ", '" + receipt_no +
        "', 1, 100, 0, 0, 100, 100, 0, 1, 1)");
}

// `sale_id` empty for none.
inline void insert_credit_entry(RawDatabase& raw, const std::string& id, const std::string& customer_id,
                                const std::string& kind, std::int64_t amount, std::int64_t created_at,
                                const std::string& sale_id = "") {
    // created_at fills both created_at and updated_at, and an empty sale_id becomes SQL NULL
    // rather than an empty string, e.g. ("e1", "c1", "charge", 500, 10) ends in "500, NULL, 3, 10,
    // 10)".
    raw.exec(
        "INSERT INTO credit_entries (id, customer_id, kind, amount, sale_id, user_id, created_at, "
        "updated_at) "
        "VALUES ('" +
        id + "', '" + customer_id + "', '" + kind + "', " + std::to_string(amount) + ", " +
        (sale_id.empty() ? std::string("NULL") : "'" + sale_id + "'") + ", 3, " + std::to_string(created_at) +
        ", " + std::to_string(created_at) + ")");
}

}  // namespace tarvel::testing
