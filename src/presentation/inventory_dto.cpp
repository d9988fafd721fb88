/*
 * Converts stock, adjustment and supplier records between the page's JSON and the inventory types.
 * Readers open the value with RecordFields, which refuses a non-object under the given type name.
 * They then read each key as required, optional or defaulted, stopping at the first that fails.
 */
#include "presentation/inventory_dto.hpp"

#include "presentation/record_fields.hpp"

namespace tarvel {

RecordRead<StockQuery> read_stock_query_dto(const Json& value) {
    const RecordFields fields = TRY(RecordFields::object(value, "StockQueryDto"));
    StockQuery query;
    query.text = TRY(fields.defaulted<std::string>("text", std::string(), read_string));
    query.only_low = TRY(fields.defaulted<bool>("onlyLow", false, read_bool));
    // limit and offset go through read_clamped_count; a missing one is 0.
    query.limit = TRY(fields.defaulted<std::int64_t>("limit", 0, read_clamped_count));
    query.offset = TRY(fields.defaulted<std::int64_t>("offset", 0, read_clamped_count));
    return query;
}

Json stock_level_to_dto(const StockLevel& level) {
    Json json = Json::object();
    json["productId"] = level.product_id;
    json["name"] = level.name;
    json["sku"] = json_or_null(level.sku);
    json["unit"] = unit_text(level.unit);
    json["stockMilli"] = level.stock_milli;
    json["minStockMilli"] = level.min_stock_milli;
    // low and out are derived here from the two quantities by stock_is_low and stock_is_out, not
    // stored on the level.
    json["low"] = stock_is_low(level.stock_milli, level.min_stock_milli);
    json["out"] = stock_is_out(level.stock_milli);
    return json;
}

Json stock_page_to_dto(const std::vector<StockLevel>& items, std::int64_t total) {
    Json json = Json::object();
    json["items"] = Json::array();
    // items is set to an empty array first, so an empty page still sends items as [] before total.
    for (const auto& level : items) json["items"].push_back(stock_level_to_dto(level));
    json["total"] = total;
    return json;
}

Json stock_movement_to_dto(const StockMovement& movement) {
    Json json = Json::object();
    json["id"] = movement.id;
    json["kind"] = stock_movement_kind_text(movement.kind);
    json["quantityMilli"] = movement.quantity_milli;
    // reason and userId may be absent and are then written as null.
    json["reason"] = json_or_null(movement.reason);
    json["userId"] = json_or_null(movement.user_id);
    json["createdAt"] = movement.created_at;
    return json;
}

RecordRead<AdjustRequest> read_adjust_dto(const Json& value) {
    const RecordFields fields = TRY(RecordFields::object(value, "AdjustDto"));
    AdjustRequest request;
    request.product_id = TRY(fields.required("productId", read_string));
    // mode stays plain text; this reader does not check its value, and quantityMilli is read as a
    // signed 64-bit integer.
    request.mode = TRY(fields.required("mode", read_string));
    request.quantity_milli = TRY(fields.required("quantityMilli", read_int64));
    request.reason = TRY(fields.required("reason", read_string));
    return request;
}

RecordRead<SupplierDraft> read_supplier_dto(const Json& value) {
    const RecordFields fields = TRY(RecordFields::object(value, "SupplierDto"));
    SupplierDraft draft;
    draft.id = TRY(fields.defaulted<std::string>("id", std::string(), read_string));
    draft.name = TRY(fields.required("name", read_string));
    // phone, taxId and notes use fields.optional, so missing and null read alike.
    draft.phone = TRY(fields.optional("phone", read_string));
    draft.tax_id = TRY(fields.optional("taxId", read_string));
    draft.notes = TRY(fields.optional("notes", read_string));
    draft.active = TRY(fields.defaulted<bool>("active", true, read_bool));
    return draft;
}

Json supplier_to_dto(const Supplier& supplier) {
    Json json = Json::object();
    json["id"] = supplier.id;
    json["name"] = supplier.name;
    json["phone"] = json_or_null(supplier.phone);
    json["taxId"] = json_or_null(supplier.tax_id);
    json["notes"] = json_or_null(supplier.notes);
    json["active"] = supplier.active;
    return json;
}

}  // namespace tarvel
