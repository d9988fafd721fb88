#pragma once

#include <vector>

#include "application/ports/inventory_repository.hpp"
#include "application/stock_adjustment.hpp"
#include "application/supplier_rules.hpp"
#include "presentation/command_call.hpp"
#include "presentation/json.hpp"

namespace tarvel {

// `StockQueryDto`: "text" (missing: empty), "onlyLow" (missing: false), "limit" and "offset" (unsigned,
// missing: 0).
RecordRead<StockQuery> read_stock_query_dto(const Json& value);

// "productId", "name", "sku", "unit", "stockMilli", "minStockMilli", "low", "out".
Json stock_level_to_dto(const StockLevel& level);

// "items" then "total".
Json stock_page_to_dto(const std::vector<StockLevel>& items, std::int64_t total);

// "id", "kind", "quantityMilli", "reason", "userId", "createdAt"; no product id.
Json stock_movement_to_dto(const StockMovement& movement);

// `AdjustDto`: "productId", "mode", "quantityMilli" and "reason", all required.
RecordRead<AdjustRequest> read_adjust_dto(const Json& value);

// `SupplierDto` as the page sends it: "name" required; "id" may be missing (a new supplier); "phone",
// "taxId" and "notes" may be missing or null; "active" missing reads as true.
RecordRead<SupplierDraft> read_supplier_dto(const Json& value);

// "id", "name", "phone", "taxId", "notes", "active", absent values as null.
Json supplier_to_dto(const Supplier& supplier);

}  // namespace tarvel
