#pragma once

#include "application/cash_drawer.hpp"
#include "presentation/json.hpp"

namespace tarvel {

// The `CashSessionDto`: "id", "openedBy", "openedAt", "openingFloat", "closing" (null while open, else
// "closedBy", "closedAt", "expected", "counted", "difference", "notes").
Json cash_session_to_dto(const CashSession& session);

// The `CashStatusDto`: "session", "summary" (the eleven figures, then "totalSales" and "expectedCash"),
// "movements" (without their session id).
Json cash_status_to_dto(CashStatus status);

// The terminal's drawer as its `CashStatusDto`, or null when none is open.
Json open_drawer_to_dto(std::optional<CashStatus> status);

}  // namespace tarvel
