#pragma once

#include <memory>

#include "application/ports/id_generator.hpp"
#include "application/ports/inventory_repository.hpp"
#include "infrastructure/sqlite/local_database.hpp"

namespace tarvel {

// Stock reads and adjustments in sqlite_inventory_repository.cpp, suppliers in
// sqlite_inventory_suppliers.cpp, purchases in sqlite_inventory_purchases.cpp. Stocks are read from the
// stock-level table (stock_level_table.hpp). The stock page and its counts are read on a read-only
// connection of their own, as the reports are: a snapshot of what was committed, so they neither wait
// for the shared connection's lock nor make a sale wait for it.
class SqliteInventoryRepository : public InventoryRepository {
  public:
    // The ids are for the rows of the purchases this repository writes.
    SqliteInventoryRepository(std::shared_ptr<LocalDatabase> database, std::shared_ptr<IdGenerator> ids)
        : database_(std::move(database)), ids_(std::move(ids)) {}

    // Adds the indexes and the stock-level table that keep the stock pages and counts fast (beside the
    // schema, so its version is untouched). Run once at start-up, after the migrations, before any read.
    static Result<void> ensure_indexes(LocalDatabase& database);

    Result<QuantityMilli> product_stock(std::string_view product_id) override;
    Result<StockPage> list_stock_levels(const StockQuery& query) override;
    Result<std::int64_t> count_stock_levels(const StockQuery& query) override;
    Result<std::vector<StockMovement>> list_stock_movements(std::string_view product_id,
                                                            std::int64_t limit) override;
    Result<void> insert_stock_movement(const StockMovement& movement) override;

    Result<std::vector<Supplier>> list_suppliers(bool include_inactive) override;
    Result<std::optional<Supplier>> get_supplier(std::string_view id) override;
    Result<std::optional<Supplier>> find_supplier_by_name(std::string_view name) override;
    Result<void> save_supplier(const Supplier& supplier, EpochMillis now) override;

    Result<Purchase> record_purchase(const NewPurchase& purchase) override;
    Result<std::optional<Purchase>> get_purchase(std::string_view id) override;
    Result<std::vector<PurchaseSummary>> list_purchases(std::int64_t limit) override;

    Result<void> insert_stock_movement_from_stock(std::string_view product_id,
                                                  const StockMovementPlan& plan) override;
    Result<std::optional<Supplier>> save_supplier_with_unique_name(const Supplier& supplier,
                                                                   EpochMillis now) override;
    Result<std::optional<Supplier>> set_supplier_active(std::string_view id, bool active,
                                                        EpochMillis now) override;

  private:
    std::shared_ptr<LocalDatabase> database_;
    std::shared_ptr<IdGenerator> ids_;
};

}  // namespace tarvel
