/*
 * Converts catalog values between C++ and JSON. Products, product pages, categories, tax
 * categories and CSV import results go out as objects with camelCase keys. Product drafts and
 * product queries come in through readers that answer either the value or a detail text for the
 * first field that is missing or of the wrong type; CommandCall::record then prefixes that detail
 * with the argument and command. Optional text fields treat an absent key and null alike, while a
 * product's optional "id" and "active" keep their defaults only when absent.
 */
#include "presentation/catalog_dto.hpp"

#include <limits>

namespace tarvel {

namespace {

// None becomes JSON null rather than an absent key, so every key of a product is always present in
// its JSON.
Json optional_text_json(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

// Gives e.g. "missing field `name`", which the command layer then prefixes with the argument and
// command names.
std::string missing_field(std::string_view key) {
    return "missing field `" + std::string(key) + "`";
}

template <class T, class Reader>
RecordRead<T> required_field(const Json& object, std::string_view key, Reader reader) {
    // Only absence is caught here; null under a required key reaches the reader and fails its type
    // check, e.g. "invalid type: null, expected a string".
    const auto found = object.find(key);
    if (found == object.end()) return std::unexpected(missing_field(key));
    return reader(*found);
}

// Absent or null is none.
RecordRead<std::optional<std::string>> optional_text_field(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::optional<std::string>{};
    // A present value that is neither null nor a string is an error, not treated as none.
    return TRY(read_string(*found));
}

RecordRead<std::vector<std::string>> read_string_list(const Json& value) {
    // The first element that is not a string fails the whole list.
    if (!value.is_array()) return std::unexpected(invalid_type_detail(value, "a sequence"));
    std::vector<std::string> texts;
    texts.reserve(value.size());
    for (const auto& item : value) texts.push_back(TRY(read_string(item)));
    return texts;
}

}  // namespace

Json product_to_json(const Product& product) {
    Json json = Json::object();
    json["id"] = product.id;
    json["sku"] = optional_text_json(product.sku);
    json["name"] = product.name;
    json["barcodes"] = product.barcodes;
    json["unit"] = unit_text(product.unit);
    json["categoryId"] = optional_text_json(product.category_id);
    json["price"] = product.price;
    json["cost"] = product.cost;
    json["taxCategoryId"] = product.tax_category_id;
    json["trackStock"] = product.track_stock;
    json["minStockMilli"] = product.min_stock_milli;
    json["active"] = product.active;
    return json;
}

RecordRead<ProductDto> read_product_dto(const Json& value) {
    if (!value.is_object()) return std::unexpected(invalid_type_detail(value, "struct ProductDto"));
    ProductDto dto;
    // "id" may be absent but not null: absent keeps it empty, while null fails read_string.
    if (const auto id = value.find("id"); id != value.end()) dto.id = TRY(read_string(*id));
    dto.sku = TRY(optional_text_field(value, "sku"));
    // Fields are read in this order and each TRY returns at once, so with several bad fields the
    // error names only the first one in this order.
    dto.name = TRY(required_field<std::string>(value, "name", read_string));
    dto.barcodes = TRY(required_field<std::vector<std::string>>(value, "barcodes", read_string_list));
    dto.unit = TRY(required_field<std::string>(value, "unit", read_string));
    dto.category_id = TRY(optional_text_field(value, "categoryId"));
    dto.price = TRY(required_field<std::int64_t>(value, "price", read_int64));
    dto.cost = TRY(required_field<std::int64_t>(value, "cost", read_int64));
    dto.tax_category_id = TRY(required_field<std::string>(value, "taxCategoryId", read_string));
    dto.track_stock = TRY(required_field<bool>(value, "trackStock", read_bool));
    dto.min_stock_milli = TRY(required_field<std::int64_t>(value, "minStockMilli", read_int64));
    // Like "id", an absent "active" keeps its default, but null is refused as the wrong type.
    if (const auto active = value.find("active"); active != value.end()) dto.active = TRY(read_bool(*active));
    return dto;
}

Json product_page_to_json(const std::vector<Product>& items, std::int64_t total) {
    Json json = Json::object();
    json["items"] = Json::array();
    for (const auto& product : items) json["items"].push_back(product_to_json(product));
    json["total"] = total;
    return json;
}

RecordRead<ProductQuery> read_product_query_dto(const Json& value) {
    if (!value.is_object()) return std::unexpected(invalid_type_detail(value, "struct ProductQueryDto"));
    ProductQuery query;
    // Each absent key leaves ProductQuery's own default in place.
    if (const auto text = value.find("text"); text != value.end()) query.text = TRY(read_string(*text));
    query.category_id = TRY(optional_text_field(value, "categoryId"));
    if (const auto inactive = value.find("includeInactive"); inactive != value.end()) {
        query.include_inactive = TRY(read_bool(*inactive));
    }
    // A negative limit or offset is refused by read_clamped_count rather than clamped.
    if (const auto limit = value.find("limit"); limit != value.end())
        query.limit = TRY(read_clamped_count(*limit));
    if (const auto offset = value.find("offset"); offset != value.end())
        query.offset = TRY(read_clamped_count(*offset));
    return query;
}

Json category_to_json(const Category& category) {
    Json json = Json::object();
    json["id"] = category.id;
    json["name"] = category.name;
    return json;
}

Json tax_category_to_json(const TaxCategory& tax_category) {
    Json json = Json::object();
    json["id"] = tax_category.id;
    json["name"] = tax_category.name;
    json["rateBp"] = tax_category.rate_bp;
    return json;
}

Json csv_import_result_to_json(const CsvImportResult& result) {
    Json json = Json::object();
    json["created"] = result.created;
    json["updated"] = result.updated;
    json["errors"] = Json::array();
    // Each import error becomes its own object, in the order of result.errors.
    for (const auto& error : result.errors) {
        Json entry = Json::object();
        entry["line"] = error.line;
        entry["message"] = error.message;
        json["errors"].push_back(std::move(entry));
    }
    return json;
}

}  // namespace tarvel
