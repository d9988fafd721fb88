/*
 * Runs AuditLog over the SQLite audit repository in a temporary database and reads the stored rows
 * back with raw SQL. The fixture opens the database and builds the repository on it. AuditLog gets
 * the terminal id T1, a fake clock fixed at one millisecond, and an id generator chosen per test.
 * One test checks the business and time stored with each entry. The other checks that a refused
 * insert is reported through the log sink and leaves the earlier row in place.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "application/audit_log.hpp"
#include "domain/log.hpp"
#include "fakes/fake_clock.hpp"
#include "fakes/fake_id_generator.hpp"
#include "infrastructure/sqlite/sqlite_audit_repository.hpp"
#include "infrastructure/sqlite/sqlite_terminal_repository.hpp"
#include "infrastructure/sqlite_test_database.hpp"
#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

// Joins each audit row into one pipe-separated text, with NULLs shown as none, so a whole row
// compares as a single string in id order.
constexpr const char* AUDIT_ROW =
    "SELECT id || '|' || terminal_id || '|' || ifnull(business_id, 'none') || '|' || user_id || '|' || action || '|' ||"
    " entity || '|' || ifnull(entity_id, 'none') || '|' || ifnull(detail, 'none') || '|' || created_at || '|' ||"
    " updated_at FROM audit_log ORDER BY id";

class AuditLogOnSqlite : public ::testing::Test {
protected:
    void SetUp() override {
        database_ = testing::open_or_fail(folder_.path());
        ASSERT_TRUE(database_);
        repository_ = std::make_shared<SqliteAuditRepository>(database_);
    }

    // Each call builds a new AuditLog, so a test can pass in a fresh generator whose ids collide
    // with ones already stored.
    AuditLog audit_log(std::shared_ptr<IdGenerator> ids) { return AuditLog("T1", repository_, clock_, std::move(ids)); }

    TempDir folder_;
    std::shared_ptr<LocalDatabase> database_;
    std::shared_ptr<SqliteAuditRepository> repository_;
    std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>(1'700'000'000'123);
    std::shared_ptr<FakeIdGenerator> ids_ = std::make_shared<FakeIdGenerator>();
};

TEST_F(AuditLogOnSqlite, WritesEntriesWithTheTerminalsBusinessAtTheTimeOfWriting) {
    const AuditLog log = audit_log(ids_);
    log.record_audit(7, "terminal.settings_saved", "terminal_settings");
    SqliteTerminalRepository terminals(database_);
    // ensure_terminal and assign_business give terminal T1 the business B1 that the stored rows
    // show.
    ASSERT_TRUE(terminals.ensure_terminal("T1", 1));
    ASSERT_TRUE(terminals.assign_business("B1", 2));
    // Same millisecond as the next one: a new id, the same time.
    log.record_audit(7, "sale.completed", "sale", "S1", "Venta A-1");
    log.record_audit(8, "sale.voided", "sale", "S1", std::nullopt);

    testing::RawDatabase raw(folder_.path());
    EXPECT_EQ(raw.column(AUDIT_ROW),
              (std::vector<std::string>{
                  "00000000-0000-7000-8000-000000000001|T1|B1|7|terminal.settings_saved|terminal_settings|none|none|1700000000123|1700000000123",
                  "00000000-0000-7000-8000-000000000002|T1|B1|7|sale.completed|sale|S1|Venta A-1|1700000000123|1700000000123",
                  "00000000-0000-7000-8000-000000000003|T1|B1|8|sale.voided|sale|S1|none|1700000000123|1700000000123",
              }));
}

TEST_F(AuditLogOnSqlite, AnEntryThatCannotBeStoredIsLoggedWithTheEngineMessage) {
    std::vector<std::string> logged;
    // Collects every log line into logged. The sink is cleared right after the write so no later
    // code writes into this local vector.
    set_log_sink([&](std::string_view line) { logged.emplace_back(line); });
    audit_log(ids_).record_audit(7, "cash.opened", "cash_session", "C1");
    // A second generator repeats the first id, which the primary key refuses.
    audit_log(std::make_shared<FakeIdGenerator>()).record_audit(7, "cash.closed", "cash_session", "C1");
    set_log_sink({});
    EXPECT_EQ(logged, std::vector<std::string>{"no se pudo guardar el registro de auditoría de cash.closed: "
                                               "Internal(\"UNIQUE constraint failed: audit_log.id\")"});
    // Only the first entry is stored: the failed write is reported through the log, not thrown,
    // and adds no row.
    EXPECT_EQ(testing::RawDatabase(folder_.path()).column("SELECT action FROM audit_log"),
              std::vector<std::string>{"cash.opened"});
}

}  // namespace
}  // namespace tarvel
