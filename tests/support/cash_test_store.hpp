#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "application/audit_log.hpp"
#include "application/cash_state.hpp"
#include "fakes/fake_audit_repository.hpp"
#include "fakes/fake_clock.hpp"
#include "fakes/fake_id_generator.hpp"
#include "infrastructure/sqlite/sqlite_cash_repository.hpp"
#include "infrastructure/sqlite_test_database.hpp"
#include "support/temp_dir.hpp"

namespace tarvel::testing {

// A migrated "pos.db" in a temp folder with the real cash repository for "terminal-1", a still clock,
// counting ids and an audit log kept in memory; sales and account payments are written as raw rows, the
// way sale completion and the customer accounts leave them.
struct CashTestStore {
    TempDir dir;
    std::shared_ptr<LocalDatabase> database = open_or_fail(dir.path());
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeIdGenerator> ids = std::make_shared<FakeIdGenerator>();
    std::shared_ptr<FakeAuditRepository> audit_entries = std::make_shared<FakeAuditRepository>();
    std::shared_ptr<SqliteCashRepository> repository = std::make_shared<SqliteCashRepository>(database, ids);
    std::shared_ptr<CashState> state = std::make_shared<CashState>(
        CashState{"terminal-1", repository,
                  std::make_shared<AuditLog>("terminal-1", audit_entries, clock, ids), clock});
    int sales_made = 0;

    RawDatabase raw() const { return RawDatabase(dir.path()); }

    // A sale of the session paid with these (method, amount) payments; its total is their sum.
    std::string add_sale(const std::string& session_id,
                         const std::vector<std::pair<std::string, Money>>& payments, bool voided = false) {
        const std::string id = "sale-" + std::to_string(++sales_made);
        Money total = 0;
        for (const auto& payment : payments) total += payment.second;
        auto db = raw();
        db.exec(
            "INSERT INTO sales (id, terminal_id, cash_session_id, series, number, receipt_no, user_id, "
            "gross, "
            "discount_total, tax_total, total, paid, change_given, created_at, updated_at) VALUES ('" +
            id + "', 'terminal-1', '" + session_id + "', 'A', " + std::to_string(sales_made) + ", 'A-" +
            std::to_string(sales_made) + "', 1, " + std::to_string(total) + ", 0, 0, " +
            std::to_string(total) + ", " + std::to_string(total) + ", 0, 1, 1)");
        int payment_no = 0;
        for (const auto& [method, amount] : payments) {
            db.exec(
                "INSERT INTO sale_payments (id, sale_id, method, amount, tendered, change_given, created_at, "
                "updated_at) VALUES ('" +
                id + "-p" + std::to_string(++payment_no) + "', '" + id + "', '" + method + "', " +
                std::to_string(amount) + ", " + std::to_string(amount) + ", 0, 1, 1)");
        }
        if (voided) {
            db.exec(
                "INSERT INTO sale_voids (id, sale_id, reason, user_id, cash_refund, created_at, updated_at) "
                "VALUES ('" +
                id + "-void', '" + id + "', 'error', 1, 0, 2, 2)");
        }
        return id;
    }

    // A payment received on a customer's account during the session (stored negative, as the ledger does).
    void add_account_payment(const std::string& session_id, const std::string& method, Money amount) {
        const std::string id = "credit-" + std::to_string(++sales_made);
        raw().exec(
            "INSERT INTO credit_entries (id, customer_id, kind, amount, cash_session_id, method, user_id, "
            "created_at, updated_at) VALUES ('" +
            id + "', 'customer-1', 'payment', " + std::to_string(-amount) + ", '" + session_id + "', '" +
            method + "', 1, 1, 1)");
    }
};

}  // namespace tarvel::testing
