/*
 * Reads a purchase request that the page sent and writes purchases and their summaries back as
 * JSON. Requests and their lines go through RecordFields, which takes either an object by key or
 * an array in the order of REQUEST_KEYS or LINE_KEYS. The first field whose reader fails stops the
 * read and its reason is returned. Optional texts of a purchase go out as null through
 * json_or_null.
 */
#include "presentation/purchase_dto.hpp"

#include <array>

#include "presentation/record_fields.hpp"

namespace tarvel {

namespace {

// This order is the one an array-form request must follow: for example ["s1", null, null, [...]]
// for supplier "s1" with no reference or notes.
constexpr std::array<std::string_view, 4> REQUEST_KEYS = {"supplierId", "reference", "notes", "lines"};
// An array-form line is [productId, quantityMilli, unitCost], all three required.
constexpr std::array<std::string_view, 3> LINE_KEYS = {"productId", "quantityMilli", "unitCost"};

RecordRead<PurchaseLineRequest> read_line_request_dto(const Json& value) {
    const RecordFields fields =
        TRY(RecordFields::object_or_array(value, "PurchaseLineRequestDto", LINE_KEYS));
    PurchaseLineRequest line;
    line.product_id = TRY(fields.required("productId", read_string));
    line.quantity_milli = TRY(fields.required("quantityMilli", read_int64));
    line.unit_cost = TRY(fields.required("unitCost", read_int64));
    return line;
}

RecordRead<std::vector<PurchaseLineRequest>> read_line_requests(const Json& value) {
    // One line that fails to read fails the whole list, and a value that is not an array is
    // refused as not a sequence.
    return read_list(value, read_line_request_dto);
}

Json purchase_line_to_dto(const PurchaseLine& line) {
    Json json = Json::object();
    json["lineNo"] = line.line_no;
    json["productId"] = line.product_id;
    json["name"] = line.name;
    json["unit"] = unit_text(line.unit);
    json["quantityMilli"] = line.quantity_milli;
    json["unitCost"] = line.unit_cost;
    json["total"] = line.total;
    return json;
}

}  // namespace

RecordRead<PurchaseRequest> read_purchase_request_dto(const Json& value) {
    const RecordFields fields = TRY(RecordFields::object_or_array(value, "PurchaseRequestDto", REQUEST_KEYS));
    PurchaseRequest request;
    request.supplier_id = TRY(fields.optional("supplierId", read_string));
    request.reference = TRY(fields.optional("reference", read_string));
    request.notes = TRY(fields.optional("notes", read_string));
    // A missing "lines" answers "missing field `lines`", while a null one fails in read_list
    // because null is not an array.
    request.lines = TRY(fields.required("lines", read_line_requests));
    return request;
}

Json purchase_to_dto(const Purchase& purchase) {
    Json lines = Json::array();
    for (const auto& line : purchase.lines) lines.push_back(purchase_line_to_dto(line));
    Json json = Json::object();
    json["id"] = purchase.id;
    json["supplierId"] = json_or_null(purchase.supplier_id);
    json["supplierName"] = json_or_null(purchase.supplier_name);
    json["reference"] = json_or_null(purchase.reference);
    json["notes"] = json_or_null(purchase.notes);
    json["userId"] = purchase.user_id;
    json["createdAt"] = purchase.created_at;
    json["lines"] = std::move(lines);
    json["total"] = purchase.total;
    return json;
}

Json purchase_summary_to_dto(const PurchaseSummary& summary) {
    Json json = Json::object();
    json["id"] = summary.id;
    json["supplierName"] = json_or_null(summary.supplier_name);
    json["reference"] = json_or_null(summary.reference);
    json["createdAt"] = summary.created_at;
    json["total"] = summary.total;
    json["lineCount"] = summary.line_count;
    return json;
}

}  // namespace tarvel
