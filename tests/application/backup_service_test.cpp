// The cloud copy's passes and its loop turn, over an in-memory local side and a recording cloud side; and
// the paging over a real "pos.db" while other writers change it.
#include "application/backup_service.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "application/backup_tables.hpp"
#include "fakes/fake_backup_source.hpp"
#include "fakes/fake_backup_target.hpp"
#include "fakes/fake_clock.hpp"
#include "infrastructure/sqlite/sqlite_backup_source.hpp"
#include "infrastructure/sqlite_test_database.hpp"
#include "support/call_gate.hpp"
#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;

// The columns every fake table is declared with: id comes first, so tests read row[0] as the key,
// and updated_at is the column the service pages on. The "no updated_at" case shows that a table
// without updated_at fails.
const std::vector<std::string> kColumns = {"id", "business_id", "updated_at"};
// The validation text the service answers with, and records, when the local side has no business.
// The failure cases compare both the returned error and the recorded last_error to it.
const std::string kNoBusiness = "Esta caja aún no tiene negocio: inicia sesión una vez para asignarlo.";
// One day in milliseconds (24 × 60 × 60 × 1000). The loop test places the last success exactly one
// day old and one hour short of that.
constexpr EpochMillis kDay = 86'400'000;

// Each test starts with a fake source whose business is biz-1 and where every BACKUP_TABLES table
// is declared with no rows. It also gets a recording target, a fake clock and a service over the
// three.
class BackupServiceTest : public ::testing::Test {
  protected:
    // fresh_service calls this again on new pointers, so it must only set up state and not assume
    // it runs once.
    void SetUp() override {
        source->set_business("biz-1");
        for (const BackupTable& entry : BACKUP_TABLES) source->put_table(std::string(entry.table), kColumns);
    }

    // Row ids are the table name, a dash and the index, e.g. "sales-0". The stamp function maps
    // the index to updated_at, so i → 1000 + i over 450 rows gives 1000..1449.
    void put_rows(const std::string& table, int count, const std::function<EpochMillis(int)>& stamp) {
        for (int i = 0; i < count; ++i) {
            source->put_row(table, kColumns, {table + "-" + std::to_string(i), "biz-1", stamp(i)});
        }
    }

    // A fresh local side as SetUp leaves it, a fresh target and a service over both, for each case of a
    // table.
    std::unique_ptr<BackupService> fresh_service() {
        // Replacing these pointers leaves the fixture's own service still bound to the old pair. A
        // test that calls fresh_service must therefore use the service it returns and set up state
        // only after the call.
        source = std::make_shared<FakeBackupSource>();
        target = std::make_shared<FakeBackupTarget>();
        SetUp();
        return std::make_unique<BackupService>(source, target, clock);
    }

    // Returns the row count of each upload to the table, in upload order; 450 changed rows give
    // {200, 200, 50}.
    std::vector<std::size_t> page_sizes(const std::string& table) const {
        std::vector<std::size_t> sizes;
        for (const auto& upload : target->uploads()) {
            if (upload.table == table) sizes.push_back(upload.rows.size());
        }
        return sizes;
    }

    std::shared_ptr<FakeBackupSource> source = std::make_shared<FakeBackupSource>();
    std::shared_ptr<FakeBackupTarget> target = std::make_shared<FakeBackupTarget>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    BackupService service{source, target, clock};
};

TEST_F(BackupServiceTest, APassSendsChangedRowsInPagesOf200CountsThemAndMovesTheCursor) {
    struct Case {
        std::string_view name;
        int rows;
        std::function<EpochMillis(int)> stamp;
        std::vector<std::size_t> pages;
        std::optional<EpochMillis> cursor;
    };
    // The expected cursor is the newest updated_at sent: 450 rows stamped 1000 + i end at 1449. In
    // the last case all 450 rows share stamp 5000, yet three pages still carry each row once, so
    // resuming after a page cannot go by updated_at alone.
    const Case cases[] = {
        {"no rows", 0, [](int i) { return 1000 + i; }, {}, std::nullopt},
        {"one full page", 200, [](int i) { return 1000 + i; }, {200}, 1199},
        {"three pages", 450, [](int i) { return 1000 + i; }, {200, 200, 50}, 1449},
        {"one stamp across page ends", 450, [](int) { return 5000; }, {200, 200, 50}, 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pass = fresh_service();
        put_rows("sales", c.rows, c.stamp);

        const auto summary = pass->run_backup();
        ASSERT_TRUE(summary) << summary.error().debug_string();
        EXPECT_EQ(page_sizes("sales"), c.pages);
        std::set<std::string> sent;
        for (const auto& upload : target->uploads()) {
            EXPECT_EQ(upload.key_column, "id");
            EXPECT_EQ(upload.business_id, "biz-1");
            // row[0] is the id per kColumns. Together with the page sizes summing to c.rows, a set
            // this size shows no row was skipped or repeated.
            for (const auto& row : upload.rows) sent.insert(std::get<std::string>(row[0]));
        }
        EXPECT_EQ(sent.size(), static_cast<std::size_t>(c.rows));  // each row once
        const auto cursors = source->cursors();
        // A table with no rows gets no cursor written at all, and the only cursor ever written
        // here is for sales.
        EXPECT_EQ(cursors.contains("sales") ? std::optional(cursors.at("sales")) : std::nullopt, c.cursor);
        EXPECT_EQ(cursors.size(), c.cursor ? 1u : 0u);
        const std::vector<BackupTableCount> counted = {{"sales", c.rows}};
        // Tables that counted nothing are left out of the summary rather than listed with zero.
        EXPECT_EQ(summary->tables, c.rows ? counted : std::vector<BackupTableCount>{});
        EXPECT_EQ(summary->total, c.rows);
        // The record holds the attempt time, the success time, the last error and the rows
        // uploaded. A clean pass stamps both times with the clock and stores the pass total.
        EXPECT_EQ(source->run(), (BackupRun{clock->now_ms(), clock->now_ms(), std::nullopt, c.rows}));
    }
}

TEST_F(BackupServiceTest, RowsAtOrJustBelowTheCursorAreSentAgainButCountOnlyWhenNewer) {
    // A cursor at 10,000,000 ms; ten minutes back is 9,400,000, where the resend window starts.
    source->set_stored_cursor("categories", 10'000'000);
    // 9,300,000 lies below the window and is not sent. 9,500,000 and 10,000,000 are sent again but
    // count nothing. Only 10,000,001 is newer than the cursor, so the total is 1.
    const EpochMillis stamps[] = {9'300'000, 9'500'000, 10'000'000, 10'000'001};
    for (int i = 0; i < 4; ++i)
        source->put_row("categories", kColumns, {"c" + std::to_string(i), "biz-1", stamps[i]});
    source->put_row("categories", kColumns, {"text-stamp", "biz-1", "mañana"});
    source->put_row("categories", kColumns, {"null-stamp", "biz-1", nullptr});

    const auto summary = service.run_backup();
    ASSERT_TRUE(summary);
    // Ten minutes back from the cursor, a text stamp always (it sorts after every number), a null never.
    const auto uploads = target->uploads();
    ASSERT_EQ(uploads.size(), 1u);
    std::vector<std::string> sent;
    for (const auto& row : uploads[0].rows) sent.push_back(std::get<std::string>(row[0]));
    EXPECT_EQ(sent, (std::vector<std::string>{"c1", "c2", "c3", "text-stamp"}));
    EXPECT_EQ(summary->total, 1);
    // The cursor moves to the newest numeric stamp sent; the text stamp, though sent, does not
    // become the cursor.
    EXPECT_EQ(source->cursors().at("categories"), 10'000'001);
}

// Every table holds one row newer than its cursor; a failing table keeps its cursor and the others move.
TEST_F(BackupServiceTest, AFailingTableKeepsItsCursorTheOthersAreCopiedAndTheFirstFailureIsRecorded) {
    // The earlier record: an attempt and a success both at 100, with 7 rows. A failed pass must
    // keep the success time and the row count.
    const BackupRun previous{100, 100, std::nullopt, 7};
    std::set<std::string> every_table;
    for (const BackupTable& entry : BACKUP_TABLES) every_table.emplace(entry.table);
    struct Case {
        std::string_view name;
        std::function<void(FakeBackupSource&, FakeBackupTarget&)> arrange;
        AppError error;
        std::optional<std::string> recorded;  // none: nothing recorded
        std::set<std::string> kept;           // tables whose cursors stay; all when no table was reached
    };
    const AppError boom = AppError::internal("se cayó la conexión");
    const AppError refused = AppError::internal("el código ya existe");
    const AppError no_room =
        AppError::disk_full("No hay espacio suficiente en el disco para guardar los cambios.");
    // Collects products and every table after it in BACKUP_TABLES order: the tables a cloud-wide
    // failure at products never reaches.
    std::set<std::string> products_and_later;
    for (const BackupTable& entry : BACKUP_TABLES) {
        if (entry.table == "products" || !products_and_later.empty()) products_and_later.emplace(entry.table);
    }
    const Case cases[] = {
        {"cloud unreachable: the later tables are not tried",
         [&](auto&, auto& t) {
             // A Cloud-scoped failure ends the whole pass, so the sales failure set next is never
             // reached and is not the answer.
             t.fail_table("products", boom, BackupUploadFailure::Scope::Cloud);
             t.fail_table("sales", refused);
         },
         boom,
         boom.text(),
         products_and_later},
        {"upload of sales",
         [&](auto&, auto& t) { t.fail_table("sales", boom); },
         boom,
         boom.text(),
         {"sales"}},
        {"upload refused by another kind",
         [](auto&, auto& t) { t.fail_table("sales", AppError::forbidden()); },
         AppError::forbidden(),
         AppError::forbidden().debug_string(),
         {"sales"}},
        {"two tables: the first failure is the answer",
         [&](auto&, auto& t) {
             // Sales fails as well, but the answer is products' error. Products comes first in
             // BACKUP_TABLES order and the first failure met wins, while both tables keep their
             // cursors.
             t.fail_table("sales", boom);
             t.fail_table("products", refused);
         },
         refused,
         refused.text(),
         {"products", "sales"}},
        {"no business", [](auto& s, auto&) { s.set_business(std::nullopt); },
         AppError::validation(kNoBusiness), kNoBusiness, every_table},
        {"business unreadable", [&](auto& s, auto&) { s.fail("terminal_business_id", "", boom); }, boom,
         boom.text(), every_table},
        {"no updated_at",
         [](auto& s, auto&) {
             // Sales is declared again without updated_at, which fails only that table; the others
             // still copy.
             s.put_table("sales", {"id", "business_id"});
         },
         AppError::internal("La tabla sales no tiene updated_at."),
         "La tabla sales no tiene updated_at.",
         {"sales"}},
        {"missing table",
         [](auto& s, auto&) { s.put_table("sales", {}); },
         AppError::internal("La tabla sales no tiene updated_at."),
         "La tabla sales no tiene updated_at.",
         {"sales"}},
        {"cursor read",
         [&](auto& s, auto&) { s.fail("get_cursor", "sales", boom); },
         boom,
         boom.text(),
         {"sales"}},
        {"page read",
         [&](auto& s, auto&) { s.fail("rows_since", "sales", boom); },
         boom,
         boom.text(),
         {"sales"}},
        {"cursor write",
         [&](auto& s, auto&) { s.fail("set_cursor", "sales", boom); },
         boom,
         boom.text(),
         {"sales"}},
        {"cursor write on a disk without room",
         [&](auto& s, auto&) { s.fail("set_cursor", "sales", no_room); },
         no_room,
         no_room.text(),
         {"sales"}},
        {"first read of the record", [&](auto& s, auto&) { s.fail("last_backup_run", "", boom); }, boom,
         std::nullopt, every_table},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pass = fresh_service();
        // Set after fresh_service, since that call makes a new source.
        source->set_run(previous);
        for (const BackupTable& entry : BACKUP_TABLES) {
            // Each table gets a stored cursor of 1000 and a row stamped 2000, so a copied table
            // ends at 2000 and a kept one stays at 1000.
            source->set_stored_cursor(std::string(entry.table), 1000);
            if (entry.table != "sales" || c.name != "missing table") {
                source->put_row(std::string(entry.table), kColumns,
                                {std::string(entry.table), "biz-1", 2000});
            }
        }
        // Arranged after the rows are put, so a case can declare sales again over the default
        // columns.
        c.arrange(*source, *target);

        const auto outcome = pass->run_backup();
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), c.error);
        if (c.recorded) {
            // On failure only the attempt time moves to now; the success time stays 100 and the
            // row count stays 7.
            EXPECT_EQ(source->run(), (BackupRun{clock->now_ms(), 100, c.recorded, 7}));
        } else {
            // When the record cannot be read first, it is never written, and no table is copied.
            EXPECT_EQ(source->records(), 0);
            EXPECT_EQ(source->run(), previous);
        }
        const auto cursors = source->cursors();
        for (const BackupTable& entry : BACKUP_TABLES) {
            EXPECT_EQ(cursors.at(std::string(entry.table)),
                      c.kept.contains(std::string(entry.table)) ? 1000 : 2000)
                << entry.table;
        }
    }
}

TEST_F(BackupServiceTest, AFailedTableIsSentAgainFromItsOldCursorByTheNextPass) {
    put_rows("products", 3, [](int i) { return 1000 + i; });
    put_rows("audit_log", 1, [](int) { return 1000; });
    target->fail_table("products", AppError::internal("el código ya existe"));
    // Products fails; audit_log is still copied and its cursor written.
    ASSERT_FALSE(service.run_backup());
    // Products had no stored cursor, and a failed table writes none, so the next pass sends it
    // from the start.
    EXPECT_FALSE(source->cursors().contains("products"));
    EXPECT_EQ(source->cursors().at("audit_log"), 1000);

    target->stop_failing("products");
    const auto next = service.run_backup();
    ASSERT_TRUE(next) << next.error().debug_string();
    EXPECT_EQ(page_sizes("products"), (std::vector<std::size_t>{3}));
    // audit_log's row sits at its cursor, so it is sent again but counts nothing and is left out
    // of the summary.
    EXPECT_EQ(next->tables, (std::vector<BackupTableCount>{{"products", 3}}));
    EXPECT_EQ(source->cursors().at("products"), 1002);
    // rows_uploaded is 3, the rows newer than their cursors, not every row sent.
    EXPECT_EQ(source->run(), (BackupRun{clock->now_ms(), clock->now_ms(), std::nullopt, 3}));
}

TEST_F(BackupServiceTest, AFailedRecordOfTheOutcomeIsTheAnswer) {
    const AppError disk_full = AppError::internal("database or disk is full");
    // A failure to write the record replaces the pass's own answer: below, even the no-business
    // validation error gives way to it.
    source->fail("record_backup_run", "", disk_full);
    EXPECT_EQ(service.run_backup().error(), disk_full);
    source->set_business(std::nullopt);
    EXPECT_EQ(service.run_backup().error(), disk_full);
}

TEST_F(BackupServiceTest, TheLoopCopiesWhenThereWasNoSuccessOrTheLastIsADayOld) {
    const EpochMillis now = clock->now_ms();
    struct Case {
        std::string_view name;
        std::optional<EntityId> business;
        std::optional<EpochMillis> last_success;
        bool due;
    };
    // 23 hours is kDay minus 3,600,000 ms and not due, while exactly one day is due, so the
    // boundary is inclusive. A success stamped in the future is not due. Without a business the
    // loop never copies or records.
    const Case cases[] = {
        {"never succeeded", "biz-1", std::nullopt, true},
        {"23 hours ago", "biz-1", now - kDay + 3'600'000, false},
        {"24 hours ago", "biz-1", now - kDay, true},
        {"in the future", "biz-1", now + 60'000, false},
        {"no business yet", std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto loop = fresh_service();
        source->set_business(c.business);
        const BackupRun before{c.last_success, c.last_success, std::nullopt, 3};
        source->set_run(before);

        // The loop answers success whether it copied or not.
        EXPECT_TRUE(loop->run_backup_when_due());
        // A due pass over empty tables records now for both times and zero rows.
        const BackupRun copied{now, now, std::nullopt, 0};
        EXPECT_EQ(source->run(), c.due ? copied : before);
        EXPECT_EQ(source->records(), c.due ? 1 : 0);
    }
}

TEST_F(BackupServiceTest, TheLoopAnswersOnlyThePassErrorAndPassesOverAnUnreadableRecord) {
    put_rows("terminal", 1, [](int) { return 5; });
    target->fail_table("terminal", AppError::internal("sin red"));
    // The loop passes the pass's error through, and the record keeps its text.
    EXPECT_EQ(service.run_backup_when_due().error(), AppError::internal("sin red"));
    EXPECT_EQ(source->run().last_error, "sin red");

    source->fail("last_backup_run", "", AppError::internal("disco"));
    // Neither an unreadable record nor an unreadable business makes the loop fail. Nothing more is
    // recorded, so records stays at the one from the first call.
    EXPECT_TRUE(service.run_backup_when_due());
    source->fail("terminal_business_id", "", AppError::internal("disco"));
    EXPECT_TRUE(service.run_backup_when_due());
    EXPECT_EQ(source->records(), 1);
}

TEST_F(BackupServiceTest, ACallerThatFindsAPassUnderWayAnswersThatPassInsteadOfMakingItsOwn) {
    put_rows("terminal", 1, [](int) { return 5; });
    testing::CallGate gate;
    // Each upload passes through the gate, which counts who is inside and, as the waits below
    // show, holds them there until open.
    target->set_hook([&gate](const FakeBackupTarget::Upload&) { gate.pass(); });

    std::thread first([&] {
        const auto pass = service.run_backup();
        ASSERT_TRUE(pass);
        EXPECT_EQ(pass->total, 1);
    });
    // The first pass is held mid-upload before the other callers start.
    ASSERT_TRUE(gate.wait_inside(1, 10s));
    std::thread on_demand([&] {
        // run_now answers with the record written by the pass it joined.
        const auto record = service.run_now();
        ASSERT_TRUE(record) << record.error().debug_string();
        EXPECT_EQ(record->last_error, std::nullopt);
        EXPECT_EQ(record->rows_uploaded, 1);
    });
    std::thread second([&] {
        const auto pass = service.run_backup();
        ASSERT_TRUE(pass);
        EXPECT_EQ(pass->total, 1);
    });
    // Without the one-pass rule another pass would be uploading too before long.
    EXPECT_FALSE(gate.wait_inside(2, 300ms));
    gate.open();
    first.join();
    on_demand.join();
    second.join();
    // Only one caller was ever inside the upload. With one record and one page for the one row,
    // this shows the later callers joined the first pass rather than running again.
    EXPECT_EQ(gate.most_inside(), 1);
    EXPECT_EQ(source->records(), 1);
    EXPECT_EQ(page_sizes("terminal"), (std::vector<std::size_t>{1}));
}

TEST_F(BackupServiceTest, ACallerBehindAPassThatDoesNotEndGivesUpAtTheJoinLimitAndSaysSo) {
    put_rows("terminal", 1, [](int) { return 5; });
    testing::CallGate gate;
    target->set_hook([&gate](const FakeBackupTarget::Upload&) { gate.pass(); });
    // The fourth argument is the join limit: how long a caller waits behind a running pass.
    BackupService impatient(source, target, clock, 200ms);

    std::thread stuck([&] { EXPECT_TRUE(impatient.run_backup()); });
    ASSERT_TRUE(gate.wait_inside(1, 10s));
    const auto started = std::chrono::steady_clock::now();
    const auto record = impatient.run_now();
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error(), AppError::validation(std::string(BACKUP_STILL_RUNNING)));
    // The caller waited at least the limit and gave up well before the stuck pass ended.
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 10s);
    gate.open();
    stuck.join();
    // Only the stuck pass writes a record; the caller that gave up writes none.
    EXPECT_EQ(source->records(), 1);
}

// The paging of a real "pos.db" while the rest of the program writes it between pages and passes.
class BackupPagingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A real database in a temporary folder, opened the way the program opens it.
        database = testing::open_or_fail(folder.path());
        ASSERT_NE(database, nullptr);
        raw.exec(
            "INSERT INTO terminal (terminal_id, business_id, created_at, updated_at) VALUES ('t1', 'biz-1', "
            "1, 1)");
        // A recursive count from 0 to 449 inserts 450 categories stamped 1,000,000 to 1,000,449,
        // so ordering by stamp follows the number.
        raw.exec(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 449) "
            "INSERT INTO categories (id, business_id, name, created_at, updated_at) "
            "SELECT 'cat-' || i, 'biz-1', 'Categoría', 1, 1000000 + i FROM n");
    }

    void add_category(int number, EpochMillis stamp) {
        raw.exec("INSERT INTO categories (id, business_id, name, created_at, updated_at) VALUES ('cat-" +
                 std::to_string(number) + "', 'biz-1', 'Categoría', 1, " + std::to_string(stamp) + ")");
    }

    // A multiset, so a row sent twice counts twice.
    std::multiset<std::string> sent_categories() const {
        std::multiset<std::string> sent;
        for (const auto& upload : target->uploads()) {
            if (upload.table != "categories") continue;
            for (const auto& row : upload.rows) sent.insert(std::get<std::string>(row[0]));
        }
        return sent;
    }

    TempDir folder;
    std::shared_ptr<LocalDatabase> database;
    // A second connection to the same file, writing as the rest of the program would while the
    // service reads.
    testing::RawDatabase raw{folder.path()};
    std::shared_ptr<FakeBackupTarget> target = std::make_shared<FakeBackupTarget>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
};

TEST_F(BackupPagingTest, ARowUpdatedBetweenPageReadsAndARowCommittedBelowTheCursorBothArrive) {
    BackupService service(std::make_shared<SqliteBackupSource>(database), target, clock);
    bool updated = false;
    // The hook runs on the first categories upload, after the first page was read. cat-5, stamped
    // 1,000,005, is in that page; stamping it 2,000,000 moves it past every other row.
    target->set_hook([&](const FakeBackupTarget::Upload& upload) {
        if (upload.table != "categories" || updated) return;
        updated = true;  // after the first page: a row already sent moves to the end of the order
        raw.exec("UPDATE categories SET updated_at = 2000000 WHERE id = 'cat-5'");
    });
    const auto first = service.run_backup();
    ASSERT_TRUE(first) << first.error().debug_string();
    auto sent = sent_categories();
    // 450 rows plus cat-5 sent a second time from its new place at the end make 451.
    EXPECT_EQ(sent.size(), 451u);
    EXPECT_EQ(sent.count("cat-5"), 2u);
    for (int i = 0; i < 450; ++i) EXPECT_EQ(sent.count("cat-" + std::to_string(i)), i == 5 ? 2u : 1u) << i;
    // Index 0 is the terminal's row. cat-5's second send is also newer than the stored cursor, so
    // it counts too.
    EXPECT_EQ(first->tables[1], (BackupTableCount{"categories", 451}));  // after the terminal's row

    // Stamped a second before the newest row already sent, committed only now.
    add_category(999, 2'000'000 - 1000);
    const auto second = service.run_backup();
    ASSERT_TRUE(second);
    sent = sent_categories();
    EXPECT_EQ(sent.count("cat-999"), 1u);
    // cat-999 and cat-5 are at or below the cursor, so both are sent again but neither counts.
    EXPECT_EQ(second->total, 0);  // not newer than the cursor, so not counted
    // The cursor stays at the newest stamp, 2,000,000, because nothing newer arrived.
    EXPECT_EQ(raw.value("SELECT cursor_ms FROM backup_cursors WHERE table_name = 'categories'"), "2000000");
}

}  // namespace
}  // namespace tarvel
