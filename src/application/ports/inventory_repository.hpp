#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/ports/clock.hpp"
#include "domain/money.hpp"
#include "domain/purchase.hpp"
#include "domain/result.hpp"
#include "domain/stock_movement.hpp"
#include "domain/supplier.hpp"

namespace tarvel {

// The filter of the stock-level list and of its count: active products that track stock.
struct StockQuery {
    std::string text;  // as typed; the repository folds and escapes it
    bool only_low = false;
    std::int64_t limit = 0;
    std::int64_t offset = 0;
};

// One product of the stock-level list.
struct StockLevel {
    std::string product_id;
    std::string name;
    std::optional<std::string> sku;
    Unit unit = Unit::und;
    QuantityMilli stock_milli = 0;
    QuantityMilli min_stock_milli = 0;

    bool operator==(const StockLevel&) const = default;
};

// One page of the stock-level list and how many products match in all.
struct StockPage {
    std::vector<StockLevel> items;
    std::int64_t total = 0;
};

// Works out the movement to insert from the stock as it stands, or refuses it.
using StockMovementPlan = std::function<Result<StockMovement>(QuantityMilli stock)>;

// Stock levels and movements, suppliers and purchases. No operation validates its input beyond what its
// comment says; the table constraints are the last guard. No stock read filters by business.
class InventoryRepository {
  public:
    virtual ~InventoryRepository() = default;

    // The sum of all the product's movements; 0 without any, also for an id of no product. Whether the
    // product tracks stock is not looked at.
    virtual Result<QuantityMilli> product_stock(std::string_view product_id) = 0;
    // One page of the matching products: those at or below their minimum first, each part in
    // search-text order, then id; with how many match in all, read at the same moment.
    virtual Result<StockPage> list_stock_levels(const StockQuery& query) = 0;
    // How many products match; limit and offset play no part.
    virtual Result<std::int64_t> count_stock_levels(const StockQuery& query) = 0;
    // Newest first (later-inserted first within a millisecond), at most `limit`.
    virtual Result<std::vector<StockMovement>> list_stock_movements(std::string_view product_id,
                                                                    std::int64_t limit) = 0;
    virtual Result<void> insert_stock_movement(const StockMovement& movement) = 0;

    // Every supplier (every active one unless `include_inactive`), by name with ASCII letters
    // lower-cased, then id.
    virtual Result<std::vector<Supplier>> list_suppliers(bool include_inactive) = 0;
    // Exact, untrimmed comparison; inactive suppliers are found too.
    virtual Result<std::optional<Supplier>> get_supplier(std::string_view id) = 0;
    // The first supplier, active or not, whose name equals this one with only the ASCII letters folded.
    virtual Result<std::optional<Supplier>> find_supplier_by_name(std::string_view name) = 0;
    // Creates the row or replaces its fields; the business and the creation time stay as first written.
    virtual Result<void> save_supplier(const Supplier& supplier, EpochMillis now) = 0;

    // Stores the header, the lines, a "purchase" movement for each line whose product tracks stock at
    // that moment and the cost of every line's product, all in one transaction, then reads the
    // purchase back before anything else can reach the database.
    virtual Result<Purchase> record_purchase(const NewPurchase& purchase) = 0;
    virtual Result<std::optional<Purchase>> get_purchase(std::string_view id) = 0;
    // Newest first (later-inserted first within a millisecond), at most `limit`.
    virtual Result<std::vector<PurchaseSummary>> list_purchases(std::int64_t limit) = 0;

    // Reads the product's stock as `product_stock` does, hands it to `plan` and inserts the movement the
    // plan answers, in one transaction under one hold of the database, so no other movement can land
    // between the read and the insert. A refusal of the plan is answered as it is and writes nothing.
    // `plan` runs while the database is held: it must not call a repository.
    virtual Result<void> insert_stock_movement_from_stock(std::string_view product_id,
                                                          const StockMovementPlan& plan) = 0;
    // `save_supplier` after the name check of `find_supplier_by_name`, in one transaction, so two saves
    // of one new name cannot both pass: when the first supplier found with the name is another one,
    // nothing is written and that supplier is answered.
    virtual Result<std::optional<Supplier>> save_supplier_with_unique_name(const Supplier& supplier,
                                                                           EpochMillis now) = 0;
    // Writes only the flag and the update time, so an edit made meanwhile is kept; answers the supplier
    // as stored afterwards, or none (and writes nothing) when no supplier has the id.
    virtual Result<std::optional<Supplier>> set_supplier_active(std::string_view id, bool active,
                                                                EpochMillis now) = 0;
};

}  // namespace tarvel
