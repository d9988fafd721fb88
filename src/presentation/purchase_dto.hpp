#pragma once

#include <vector>

#include "application/purchase_recording.hpp"
#include "domain/purchase.hpp"
#include "presentation/command_call.hpp"
#include "presentation/json.hpp"

namespace tarvel {

// `PurchaseRequestDto`: "supplierId", "reference" and "notes" (each missing or null for none), then
// "lines" (required), each a `PurchaseLineRequestDto` of "productId", "quantityMilli" and "unitCost",
// all required. Either record may also be an array of its values in that key order.
RecordRead<PurchaseRequest> read_purchase_request_dto(const Json& value);

// `PurchaseDto`: "id", "supplierId", "supplierName", "reference", "notes", "userId", "createdAt",
// "lines" (each "lineNo", "productId", "name", "unit", "quantityMilli", "unitCost", "total"), "total".
Json purchase_to_dto(const Purchase& purchase);

// `PurchaseSummaryDto`: "id", "supplierName", "reference", "createdAt", "total", "lineCount".
Json purchase_summary_to_dto(const PurchaseSummary& summary);

}  // namespace tarvel
