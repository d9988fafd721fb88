/*
 * Registers the stock, supplier and purchase commands, all sharing the inventory state. As with
 * the other command lists, each reader takes its arguments from the call before any body runs.
 * Each body asks the auth service for a permission before touching the repository: Sell for
 * reading stock, AdjustStock for movements and adjustments, ManagePurchases for suppliers and
 * purchases. Bodies that change data record an audit line only once the change has returned
 * without error.
 */
#include "presentation/inventory_commands.hpp"

#include "application/auth_service.hpp"
#include "application/inventory_state.hpp"
#include "application/purchase_recording.hpp"
#include "application/stock_adjustment.hpp"
#include "application/supplier_rules.hpp"
#include "domain/page_size.hpp"
#include "domain/search_text_bound.hpp"
#include "presentation/inventory_dto.hpp"
#include "presentation/purchase_dto.hpp"

namespace tarvel {

namespace {

// Passed to the repository as the limit on one product's movement history.
constexpr std::int64_t HISTORY_LIMIT = 100;
// Passed to the repository as the limit on the purchase list.
constexpr std::int64_t PURCHASE_LIST_LIMIT = 100;

Read<CommandBody> inventory_levels(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto inventory = TRY(call.state<InventoryState>("inventory"));
    StockQuery query = TRY(call.record<StockQuery>("query", read_stock_query_dto));
    // The limit is put through page_size when the call is read, so a missing limit (read as 0)
    // reaches the repository as whatever page_size makes of it, not as 0.
    query.limit = page_size(query.limit);
    return [auth, inventory, query]() -> Result<Json> {
        // As in customer_list, the search text is checked before the permission.
        TRY_VOID(check_search_text(query.text));
        TRY(auth->require_permission(Permission::Sell));
        const StockPage page = TRY(inventory->repository->list_stock_levels(query));
        // The reply holds the page of levels and the total count the repository gives for the
        // query.
        return stock_page_to_dto(page.items, page.total);
    };
}

Read<CommandBody> inventory_low_count(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto inventory = TRY(call.state<InventoryState>("inventory"));
    return [auth, inventory]() -> Result<Json> {
        TRY(auth->require_permission(Permission::Sell));
        // Counts with only_low set and every other query field at its default; the reply is the
        // bare count.
        return TRY(inventory->repository->count_stock_levels(StockQuery{.only_low = true}));
    };
}

Read<CommandBody> inventory_movements(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto inventory = TRY(call.state<InventoryState>("inventory"));
    const std::string product_id = TRY(call.text("productId"));
    return [auth, inventory, product_id]() -> Result<Json> {
        TRY(auth->require_permission(Permission::AdjustStock));
        // Movements are listed in the order the repository returns them, each without its product
        // id.
        Json list = Json::array();
        for (const auto& movement :
             TRY(inventory->repository->list_stock_movements(product_id, HISTORY_LIMIT)))
            list.push_back(stock_movement_to_dto(movement));
        return list;
    };
}

Read<CommandBody> inventory_adjust(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto inventory = TRY(call.state<InventoryState>("inventory"));
    // The adjustment arrives as one record under the key args, read by read_adjust_dto with all
    // four fields required.
    const AdjustRequest request = TRY(call.record<AdjustRequest>("args", read_adjust_dto));
    return [auth, inventory, request]() -> Result<Json> {
        const User user = TRY(auth->require_permission(Permission::AdjustStock));
        // adjust_stock takes the user's id and the request; the reply is the stock level that
        // stock_level_after derives from the adjustment.
        const StockAdjustment adjustment = TRY(adjust_stock(*inventory, user.id, request));
        inventory->audit->record_audit(user.id, "inventory.adjusted", "product", request.product_id,
                                       adjustment_audit_detail(adjustment));
        return stock_level_to_dto(stock_level_after(adjustment));
    };
}

Read<CommandBody> supplier_list(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto inventory = TRY(call.state<InventoryState>("inventory"));
    const bool include_inactive = TRY(call.boolean("includeInactive"));
    return [auth, inventory, include_inactive]() -> Result<Json> {
        TRY(auth->require_permission(Permission::ManagePurchases));
        Json list = Json::array();
        for (const auto& supplier : TRY(inventory->repository->list_suppliers(include_inactive)))
            list.push_back(supplier_to_dto(supplier));
        return list;
    };
}

Read<CommandBody> supplier_save(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto inventory = TRY(call.state<InventoryState>("inventory"));
    const SupplierDraft draft = TRY(call.record<SupplierDraft>("supplier", read_supplier_dto));
    return [auth, inventory, draft]() -> Result<Json> {
        const User user = TRY(auth->require_permission(Permission::ManagePurchases));
        // Unlike customer saving, the supplier rules are not given the user; the user only signs
        // the audit line.
        const SavedSupplier saved = TRY(validate_and_save_supplier(*inventory, draft));
        inventory->audit->record_audit(user.id, saved.created ? "supplier.created" : "supplier.updated",
                                       "supplier", saved.supplier.id, saved.supplier.name);
        return supplier_to_dto(saved.supplier);
    };
}

Read<CommandBody> supplier_set_active(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto inventory = TRY(call.state<InventoryState>("inventory"));
    const std::string id = TRY(call.text("id"));
    const bool active = TRY(call.boolean("active"));
    return [auth, inventory, id, active]() -> Result<Json> {
        const User user = TRY(auth->require_permission(Permission::ManagePurchases));
        // The audit detail below is the name of the supplier this call returns.
        const Supplier supplier = TRY(set_supplier_active(*inventory, id, active));
        inventory->audit->record_audit(user.id, active ? "supplier.activated" : "supplier.deactivated",
                                       "supplier", id, supplier.name);
        return supplier_to_dto(supplier);
    };
}

Read<CommandBody> purchase_record(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto inventory = TRY(call.state<InventoryState>("inventory"));
    // The whole purchase arrives as one record under request, read by read_purchase_request_dto
    // before the body exists.
    const PurchaseRequest request = TRY(call.record<PurchaseRequest>("request", read_purchase_request_dto));
    return [auth, inventory, request]() -> Result<Json> {
        const User user = TRY(auth->require_permission(Permission::ManagePurchases));
        // The purchase is validated and recorded in one call, and the audit record names it by the
        // id of the purchase returned.
        const Purchase purchase = TRY(validate_and_record_purchase(*inventory, user.id, request));
        inventory->audit->record_audit(user.id, "purchase.recorded", "purchase", purchase.id,
                                       purchase_audit_detail(purchase));
        return purchase_to_dto(purchase);
    };
}

Read<CommandBody> purchase_list(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto inventory = TRY(call.state<InventoryState>("inventory"));
    return [auth, inventory]() -> Result<Json> {
        TRY(auth->require_permission(Permission::ManagePurchases));
        Json list = Json::array();
        // Returns summaries, not full purchases; purchase_get gives one in full.
        for (const auto& summary : TRY(inventory->repository->list_purchases(PURCHASE_LIST_LIMIT)))
            list.push_back(purchase_summary_to_dto(summary));
        return list;
    };
}

Read<CommandBody> purchase_get(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto inventory = TRY(call.state<InventoryState>("inventory"));
    const std::string id = TRY(call.text("id"));
    return [auth, inventory, id]() -> Result<Json> {
        TRY(auth->require_permission(Permission::ManagePurchases));
        const auto purchase = TRY(inventory->repository->get_purchase(id));
        // A purchase that is not found is answered as a validation error, not as null.
        if (!purchase) return std::unexpected(AppError::validation("La compra ya no existe."));
        return purchase_to_dto(*purchase);
    };
}

}  // namespace

// The names here are the ones the page calls; each maps to the reader above that builds its body.
CommandList inventory_commands() {
    return {
        {"inventory_levels", inventory_levels},
        {"inventory_low_count", inventory_low_count},
        {"inventory_movements", inventory_movements},
        {"inventory_adjust", inventory_adjust},
        {"supplier_list", supplier_list},
        {"supplier_save", supplier_save},
        {"supplier_set_active", supplier_set_active},
        {"purchase_record", purchase_record},
        {"purchase_list", purchase_list},
        {"purchase_get", purchase_get},
    };
}

}  // namespace tarvel
