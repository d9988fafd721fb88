/*
 * Converts a sales report and the cash-session history into JSON. A report becomes one totals
 * object and four lists: by day, product, cashier and payment method. Each list is mapped item by
 * item through list_to_dto in the report's own order. Each history item nests its session in the
 * form cash_session_to_dto gives it.
 */
#include "presentation/report_dto.hpp"

#include "presentation/cash_dto.hpp"

namespace tarvel {

namespace {

Json totals_to_dto(const SalesTotals& totals) {
    Json json = Json::object();
    json["salesCount"] = totals.sales_count;
    json["gross"] = totals.gross;
    json["discount"] = totals.discount;
    json["tax"] = totals.tax;
    json["total"] = totals.total;
    json["cost"] = totals.cost;
    json["profit"] = totals.profit;
    json["voidedCount"] = totals.voided_count;
    json["voidedTotal"] = totals.voided_total;
    return json;
}

Json day_to_dto(const DaySales& day) {
    Json json = Json::object();
    json["day"] = day.day;
    json["salesCount"] = day.sales_count;
    json["total"] = day.total;
    json["profit"] = day.profit;
    return json;
}

Json product_to_dto(const ProductSales& product) {
    Json json = Json::object();
    json["productId"] = product.product_id;
    json["name"] = product.name;
    json["quantityMilli"] = product.quantity_milli;
    json["total"] = product.total;
    json["profit"] = product.profit;
    return json;
}

Json cashier_to_dto(const CashierSales& cashier) {
    Json json = Json::object();
    // The cashier's id, count and total live in the nested sales record; only the name sits on the
    // cashier itself.
    json["userId"] = cashier.sales.user_id;
    json["name"] = cashier.name;
    json["salesCount"] = cashier.sales.sales_count;
    json["total"] = cashier.sales.total;
    return json;
}

Json method_to_dto(const MethodSales& method) {
    Json json = Json::object();
    // The method goes out as its text form rather than as the enum's value.
    json["method"] = payment_method_text(method.method);
    json["amount"] = method.amount;
    return json;
}

template <class T, class ToDto>
Json list_to_dto(const std::vector<T>& items, ToDto to_dto) {
    Json json = Json::array();
    for (const T& item : items) json.push_back(to_dto(item));
    return json;
}

Json history_item_to_dto(const CashSessionHistoryItem& item) {
    Json json = Json::object();
    json["session"] = cash_session_to_dto(item.session);
    json["openedByName"] = item.opened_by_name;
    json["totalSales"] = item.total_sales;
    json["salesCount"] = item.sales_count;
    // A missing difference text is sent as null, so the key is always present.
    json["differenceText"] = item.difference_text ? Json(*item.difference_text) : Json(nullptr);
    return json;
}

}  // namespace

Json sales_report_to_dto(const SalesReport& report) {
    Json json = Json::object();
    json["totals"] = totals_to_dto(report.totals);
    json["byDay"] = list_to_dto(report.by_day, day_to_dto);
    json["byProduct"] = list_to_dto(report.by_product, product_to_dto);
    json["byCashier"] = list_to_dto(report.by_cashier, cashier_to_dto);
    json["byMethod"] = list_to_dto(report.by_method, method_to_dto);
    return json;
}

Json cash_session_history_to_dto(const std::vector<CashSessionHistoryItem>& items) {
    // Each history item keeps the position it had in the given list.
    return list_to_dto(items, history_item_to_dto);
}

}  // namespace tarvel
