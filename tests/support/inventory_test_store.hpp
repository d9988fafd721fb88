#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "application/audit_log.hpp"
#include "application/inventory_state.hpp"
#include "application/sales_state.hpp"
#include "fakes/fake_business_repository.hpp"
#include "fakes/fake_audit_repository.hpp"
#include "fakes/fake_clock.hpp"
#include "fakes/fake_id_generator.hpp"
#include "fakes/fake_terminal_settings_repository.hpp"
#include "infrastructure/sqlite/sqlite_catalog_repository.hpp"
#include "infrastructure/sqlite/sqlite_customer_repository.hpp"
#include "infrastructure/sqlite/sqlite_inventory_repository.hpp"
#include "infrastructure/sqlite/sqlite_sale_repository.hpp"
#include "infrastructure/sqlite_test_database.hpp"
#include "support/temp_dir.hpp"

namespace tarvel::testing {

// How a test product differs from a plain, active, stock-tracked one sold by the unit.
struct ProductFields {
    Unit unit = Unit::und;
    bool track_stock = true;
    bool active = true;
    QuantityMilli min_stock_milli = 0;
    std::optional<std::string> sku;
    Money cost = 0;
};

// A migrated "pos.db" in a temp folder, with the indexes the program adds, the real catalogue and
// inventory repositories, a still clock, counting ids and an audit log kept in memory.
struct InventoryTestStore {
    TempDir dir;
    std::shared_ptr<LocalDatabase> database = open_with_stock_indexes(dir.path());
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeIdGenerator> ids = std::make_shared<FakeIdGenerator>();
    std::shared_ptr<FakeAuditRepository> audit_entries = std::make_shared<FakeAuditRepository>();
    std::shared_ptr<SqliteCatalogRepository> catalog =
        std::make_shared<SqliteCatalogRepository>(database, ids);
    std::shared_ptr<SqliteInventoryRepository> repository =
        std::make_shared<SqliteInventoryRepository>(database, ids);
    std::shared_ptr<InventoryState> state = std::make_shared<InventoryState>(
        InventoryState{repository, catalog,
                       std::make_shared<AuditLog>("terminal-1", audit_entries, clock, ids), clock, ids});

    static std::shared_ptr<LocalDatabase> open_with_stock_indexes(const std::filesystem::path& folder) {
        auto database = open_or_fail(folder);
        if (database) {
            const auto indexed = SqliteInventoryRepository::ensure_indexes(*database);
            if (!indexed) ADD_FAILURE() << indexed.error().debug_string();
        }
        return database;
    }

    // The till of "terminal-1" over this store, its sales and customers real, selling through `cash`.
    SalesState sales_through(std::shared_ptr<CashRepository> cash) const {
        return SalesState{.terminal_id = "terminal-1",
                          .sales = std::make_shared<SqliteSaleRepository>(database, ids),
                          .cash = std::move(cash),
                          .catalog = catalog,
                          .businesses = std::make_shared<FakeBusinessRepository>(),
                          .customers = std::make_shared<SqliteCustomerRepository>(database, ids),
                          .settings = std::make_shared<FakeTerminalSettingsRepository>(),
                          .audit = state->audit,
                          .clock = clock};
    }

    RawDatabase raw() const { return RawDatabase(dir.path()); }

    void add_product(const std::string& id, const std::string& name, const ProductFields& fields = {}) {
        if (catalog->list_tax_categories().value_or(std::vector<TaxCategory>{}).empty()) {
            ASSERT_TRUE(catalog->save_tax_category({"tax-0", "Sin impuesto", 0}, 1));
        }
        Product product;
        product.id = id;
        product.name = name;
        product.sku = fields.sku;
        product.unit = fields.unit;
        product.price = 1000;
        product.cost = fields.cost;
        product.tax_category_id = "tax-0";
        product.track_stock = fields.track_stock;
        product.min_stock_milli = fields.min_stock_milli;
        product.active = fields.active;
        const auto saved = catalog->save_product(product, 1);
        ASSERT_TRUE(saved) << saved.error().debug_string();
    }

    // `count` products named "Producto <i>" for i from 0, written by one statement (the catalogue's
    // triggers run, its rules do not): the id, the tracking and activity flags and the minimum are SQL
    // expressions of i. Needs a product added before, for its tax category.
    void add_numbered_products(int count, std::string_view id, std::string_view track_stock,
                               std::string_view active, std::string_view min_stock_milli) {
        raw().exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                   std::to_string(count - 1) +
                   ") INSERT INTO products (id, name, search_text, unit, price, cost, tax_category_id, "
                   "track_stock, min_stock_milli, active, created_at, updated_at) SELECT " +
                   std::string(id) + ", 'Producto ' || i, 'producto ' || i, 'und', 1000, 0, 'tax-0', " +
                   std::string(track_stock) + ", " + std::string(min_stock_milli) + ", " +
                   std::string(active) + ", 1, 1 FROM n");
    }

    // A movement of the given kind at the clock's time, unless a time is given.
    void add_movement(const std::string& product_id, QuantityMilli quantity,
                      StockMovementKind kind = StockMovementKind::Adjustment,
                      std::optional<EpochMillis> created_at = std::nullopt) {
        const auto inserted = repository->insert_stock_movement(
            StockMovement{ids->new_id(), product_id, kind, quantity, std::nullopt, 7,
                          created_at.value_or(clock->now_ms())});
        ASSERT_TRUE(inserted) << inserted.error().debug_string();
    }

    std::int64_t integer(const std::string& sql) { return std::stoll(raw().value(sql)); }
};

}  // namespace tarvel::testing
