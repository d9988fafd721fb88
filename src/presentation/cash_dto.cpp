/*
 * Turns cash drawer records into the JSON the page reads: a session with its closing, a summary
 * with derived totals, and the list of movements. open_drawer_to_dto is the entry for replies that
 * may have no open drawer, and cash_status_to_dto nests the other three converters.
 */
#include "presentation/cash_dto.hpp"

namespace tarvel {

namespace {

Json cash_closing_to_dto(const CashClosing& closing) {
    Json json = Json::object();
    json["closedBy"] = closing.closed_by;
    json["closedAt"] = closing.closed_at;
    json["expected"] = closing.expected_cash;
    json["counted"] = closing.counted_cash;
    // Positive means more cash counted than expected and negative means short; expected 5000 and
    // counted 4800 give -200.
    json["difference"] = closing.counted_cash - closing.expected_cash;
    json["notes"] = closing.notes ? Json(*closing.notes) : Json(nullptr);
    return json;
}

Json cash_summary_to_dto(const CashSummary& summary) {
    Json json = Json::object();
    json["openingFloat"] = summary.opening_float;
    json["salesCount"] = summary.sales_count;
    json["cashSales"] = summary.cash_sales;
    json["transferSales"] = summary.transfer_sales;
    json["cardSales"] = summary.card_sales;
    json["creditSales"] = summary.credit_sales;
    json["cashIn"] = summary.cash_in;
    json["cashOut"] = summary.cash_out;
    json["creditCollectedCash"] = summary.credit_collected_cash;
    json["creditCollectedOther"] = summary.credit_collected_other;
    json["voidRefunds"] = summary.void_refunds;
    // Both totals are computed from the summary fields by the domain rather than stored, so they
    // match the fields sent beside them.
    json["totalSales"] = total_sales(summary);
    json["expectedCash"] = expected_cash(summary);
    return json;
}

Json cash_movement_to_dto(const CashMovement& movement) {
    Json json = Json::object();
    json["id"] = movement.id;
    json["kind"] = cash_movement_kind_text(movement.kind);
    json["amount"] = movement.amount;
    json["reason"] = movement.reason;
    json["userId"] = movement.user_id;
    json["createdAt"] = movement.created_at;
    return json;
}

}  // namespace

Json cash_session_to_dto(const CashSession& session) {
    Json json = Json::object();
    json["id"] = session.id;
    json["openedBy"] = session.opened_by;
    json["openedAt"] = session.opened_at;
    json["openingFloat"] = session.opening_float;
    // A session that is still open has closing null.
    json["closing"] = session.closing ? cash_closing_to_dto(*session.closing) : Json(nullptr);
    return json;
}

Json cash_status_to_dto(CashStatus status) {
    Json json = Json::object();
    json["session"] = cash_session_to_dto(status.session);
    json["summary"] = cash_summary_to_dto(status.summary);
    // Starts as an empty array so the key is present even with no movements.
    json["movements"] = Json::array();
    for (const auto& movement : status.movements) json["movements"].push_back(cash_movement_to_dto(movement));
    return json;
}

Json open_drawer_to_dto(std::optional<CashStatus> status) {
    if (!status) return Json(nullptr);
    return cash_status_to_dto(std::move(*status));
}

}  // namespace tarvel
