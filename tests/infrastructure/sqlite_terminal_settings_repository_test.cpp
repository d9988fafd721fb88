/*
 * Tests SqliteTerminalSettingsRepository and SqliteBusinessRepository on a fresh database per
 * test. Settings read as defaults until a row is saved, and saving writes a row only once a
 * terminal row exists. Hand-made rows with bad values are read as Internal errors. A business is
 * absent until saved, and saving again updates it while keeping its creation time.
 */
#include <gtest/gtest.h>

#include "infrastructure/sqlite/sqlite_business_repository.hpp"
#include "infrastructure/sqlite/sqlite_terminal_repository.hpp"
#include "infrastructure/sqlite/sqlite_terminal_settings_repository.hpp"
#include "infrastructure/sqlite_test_database.hpp"
#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

class TerminalRecordsOnSqlite : public ::testing::Test {
protected:
    void SetUp() override {
        database_ = testing::open_or_fail(folder_.path());
        ASSERT_TRUE(database_);
    }

    TempDir folder_;
    std::shared_ptr<LocalDatabase> database_;
};

// The defaults are 80 mm thermal paper, series A, auto print on and no printer.
TEST_F(TerminalRecordsOnSqlite, SettingsDefaultUntilSavedAndNeedATerminalRow) {
    SqliteTerminalSettingsRepository settings(database_);
    const TerminalSettings defaults{PaperFormat::thermal80, "A", true, std::nullopt};
    EXPECT_EQ(settings.get_terminal_settings(), defaults);

    const TerminalSettings wanted{PaperFormat::pdf, "B2", false, "Caja 1"};
    // With no terminal row the save reports success, yet it writes nothing and reads still give
    // the defaults.
    EXPECT_TRUE(settings.save_terminal_settings(wanted, 100));
    EXPECT_EQ(settings.get_terminal_settings(), defaults);
    testing::RawDatabase raw(folder_.path());
    EXPECT_EQ(raw.value("SELECT count(*) FROM terminal_settings"), "0");
}

TEST_F(TerminalRecordsOnSqlite, SettingsRoundTripKeepingTheirCreationTime) {
    SqliteTerminalRepository terminals(database_);
    ASSERT_TRUE(terminals.ensure_terminal("T1", 1));
    SqliteTerminalSettingsRepository settings(database_);

    ASSERT_TRUE(settings.save_terminal_settings({PaperFormat::pdf, "B2", false, "Caja 1"}, 100));
    EXPECT_EQ(settings.get_terminal_settings(), (TerminalSettings{PaperFormat::pdf, "B2", false, "Caja 1"}));

    ASSERT_TRUE(terminals.assign_business("B1", 150));
    ASSERT_TRUE(settings.save_terminal_settings({PaperFormat::thermal58, "A", true, std::nullopt}, 200));
    EXPECT_EQ(settings.get_terminal_settings(), (TerminalSettings{PaperFormat::thermal58, "A", true, std::nullopt}));
    testing::RawDatabase raw(folder_.path());
    // The row keeps its first save time, 100, takes 200 as updated_at, and carries the bound
    // business B1.
    EXPECT_EQ(raw.column("SELECT terminal_id || ',' || business_id || ',' || created_at || ',' || updated_at FROM terminal_settings"),
              std::vector<std::string>{"T1,B1,100,200"});
}

TEST_F(TerminalRecordsOnSqlite, ASettingsRowChangedOutsideTheProgramIsAnInternalError) {
    struct Case {
        std::string_view name;
        std::string values;
        std::string detail;  // empty: any Internal
    };
    // Paper names are matched exactly, so "PDF" is as unknown as "A4". Type mismatches report no
    // fixed detail.
    const Case cases[] = {
        {"unknown paper", "'A4', 'A', 1, NULL", "papel desconocido: A4"},
        {"paper in another case", "'PDF', 'A', 1, NULL", "papel desconocido: PDF"},
        {"flag stored as text", "'pdf', 'A', 'si', NULL", ""},
        {"series stored as bytes", "'pdf', x'41', 1, NULL", ""},
        {"printer stored as bytes", "'pdf', 'A', 1, x'41'", ""},
    };
    SqliteTerminalSettingsRepository settings(database_);
    testing::RawDatabase raw(folder_.path());
    raw.exec("PRAGMA ignore_check_constraints = ON");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        raw.exec("DELETE FROM terminal_settings");
        raw.exec("INSERT INTO terminal_settings (terminal_id, paper, series, auto_print, printer_name, created_at, updated_at)"
                 " VALUES ('T1', " + c.values + ", 1, 1)");
        const auto read = settings.get_terminal_settings();
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind(), AppError::Kind::Internal);
        if (!c.detail.empty()) {
            EXPECT_EQ(read.error().text(), c.detail);
        }
    }
}

TEST_F(TerminalRecordsOnSqlite, BusinessIsAbsentUntilSavedAndUpdatesKeepTheCreationTime) {
    SqliteBusinessRepository businesses(database_);
    const auto none = businesses.get_business();
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);

    const Business first{"B1", "Tienda", "900-1", "Calle 1", "555", "Gracias", true, true};
    ASSERT_TRUE(businesses.save_business(first, 100));
    EXPECT_EQ(businesses.get_business().value_or(std::nullopt), first);

    const Business changed{"B1", "Tienda Dos", "900-2", "Calle 2", "556", "Vuelva", false, false};
    // The second save replaces every field but keeps created_at at 100.
    ASSERT_TRUE(businesses.save_business(changed, 200));
    EXPECT_EQ(businesses.get_business().value_or(std::nullopt), changed);
    testing::RawDatabase raw(folder_.path());
    EXPECT_EQ(raw.column("SELECT id || ',' || created_at || ',' || updated_at FROM businesses"),
              std::vector<std::string>{"B1,100,200"});
}

}  // namespace
}  // namespace tarvel
