/*
 * Assembles the sales stack over a real SQLite database file in a TempDir: one LocalDatabase
 * shared by the catalogue, cash, customer and sale repositories, with a fake clock, id generator,
 * audit store, business and terminal settings. SalesState wires them for TERMINAL, and its
 * AuditLog writes into audit_entries. Helpers seed products, customers and cash sessions through
 * the repositories, failing the test through gtest assertions, and read stock and credit balances
 * back with raw SQL sums.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "application/audit_log.hpp"
#include "application/sales_state.hpp"
#include "fakes/fake_audit_repository.hpp"
#include "fakes/fake_business_repository.hpp"
#include "fakes/fake_clock.hpp"
#include "fakes/fake_id_generator.hpp"
#include "fakes/fake_terminal_settings_repository.hpp"
#include "infrastructure/sqlite/sqlite_cash_repository.hpp"
#include "infrastructure/sqlite/sqlite_catalog_repository.hpp"
#include "infrastructure/sqlite/sqlite_customer_repository.hpp"
#include "infrastructure/sqlite/sqlite_sale_repository.hpp"
#include "infrastructure/sqlite_test_database.hpp"
#include "support/temp_dir.hpp"

namespace tarvel::testing {

// A migrated "pos.db" in a temp folder with the real catalogue, cash, customer and sale repositories for
// "terminal-1", a still clock, counting ids and an audit log kept in memory. The business is absent, so
// taxes are off and line totals are plain price × quantity.
struct SaleTestStore {
    static constexpr const char* TERMINAL = "terminal-1";

    TempDir dir;
    // Declared right after dir because members initialise in declaration order and this needs the
    // folder; every repository below uses this database.
    std::shared_ptr<LocalDatabase> database = open_with_sale_indexes(dir.path());
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeIdGenerator> ids = std::make_shared<FakeIdGenerator>();
    std::shared_ptr<FakeAuditRepository> audit_entries = std::make_shared<FakeAuditRepository>();
    std::shared_ptr<SqliteCatalogRepository> catalog = std::make_shared<SqliteCatalogRepository>(database, ids);
    std::shared_ptr<SqliteCashRepository> cash = std::make_shared<SqliteCashRepository>(database, ids);
    std::shared_ptr<SqliteCustomerRepository> customers =
        std::make_shared<SqliteCustomerRepository>(database, ids);
    std::shared_ptr<SqliteSaleRepository> sales = std::make_shared<SqliteSaleRepository>(database, ids);
    std::shared_ptr<FakeBusinessRepository> business = std::make_shared<FakeBusinessRepository>();
    std::shared_ptr<FakeTerminalSettingsRepository> settings = std::make_shared<FakeTerminalSettingsRepository>();
    // Built last, after every repository and the clock it refers to.
    std::shared_ptr<SalesState> state = std::make_shared<SalesState>(
        SalesState{.terminal_id = TERMINAL,
                   .sales = sales,
                   .cash = cash,
                   .catalog = catalog,
                   .businesses = business,
                   .customers = customers,
                   .settings = settings,
                   .audit = std::make_shared<AuditLog>(TERMINAL, audit_entries, clock, ids),
                   .clock = clock});

    // Indexes are added only when the database opened; an index failure is reported with
    // ADD_FAILURE and the database is still returned, so the test runs on and fails.
    static std::shared_ptr<LocalDatabase> open_with_sale_indexes(const std::filesystem::path& folder) {
        auto database = open_or_fail(folder);
        if (database) {
            const auto indexed = SqliteSaleRepository::ensure_indexes(*database);
            if (!indexed) ADD_FAILURE() << indexed.error().debug_string();
        }
        return database;
    }

    // A fresh raw handle on the same folder for each call, for checks outside the repositories.
    RawDatabase raw() const { return RawDatabase(dir.path()); }

    void add_product(const std::string& id, const std::string& name, Money price, bool track_stock,
                     Unit unit = Unit::und) {
        // Creates the category tax-0 on first use, when the catalogue lists none or the listing
        // fails; every product added here points to it.
        if (catalog->list_tax_categories().value_or(std::vector<TaxCategory>{}).empty()) {
            ASSERT_TRUE(catalog->save_tax_category({"tax-0", "Sin impuesto", 0}, 1));
        }
        Product product;
        product.id = id;
        product.name = name;
        product.price = price;
        product.cost = price / 2;
        product.unit = unit;
        product.tax_category_id = "tax-0";
        product.track_stock = track_stock;
        const auto saved = catalog->save_product(product, 1);
        ASSERT_TRUE(saved) << saved.error().debug_string();
    }

    void add_customer(const std::string& id, const std::string& name, std::optional<Money> credit_limit,
                      bool active = true) {
        Customer customer;
        customer.id = id;
        customer.name = name;
        customer.credit_limit = credit_limit;
        customer.active = active;
        const auto saved = customers->save_customer(customer, 1);
        ASSERT_TRUE(saved) << saved.error().debug_string();
    }

    // Opens the terminal's drawer and answers the session id.
    std::string open_session(std::int64_t user_id = 7) {
        // Stamped with the fake clock's current time.
        const auto opened = cash->open_cash_session(TERMINAL, user_id, 0, clock->now_ms());
        EXPECT_TRUE(opened) << opened.error().debug_string();
        return opened ? opened->id : std::string();
    }

    void close_session(const std::string& session_id) {
        const auto closed = cash->close_cash_session(session_id, 7, 0, std::nullopt, clock->now_ms());
        EXPECT_TRUE(closed) << closed.error().debug_string();
    }

    // Parses the query's value as a 64-bit integer; std::stoll throws when the text is not a
    // number.
    std::int64_t integer(const std::string& sql) { return std::stoll(raw().value(sql)); }
    std::int64_t stock_of(const std::string& product_id) {
        // COALESCE makes a product with no movements read 0 instead of NULL; quantities are summed
        // in thousandths.
        return integer("SELECT COALESCE(SUM(quantity_milli), 0) FROM stock_movements WHERE product_id = '" +
                       product_id + "'");
    }
    std::int64_t balance_of(const std::string& customer_id) {
        // Sum of every credit entry of the customer, 0 when there are none.
        return integer("SELECT COALESCE(SUM(amount), 0) FROM credit_entries WHERE customer_id = '" +
                       customer_id + "'");
    }
};

}  // namespace tarvel::testing
