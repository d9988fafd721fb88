#pragma once

#include <optional>
#include <string>
#include <vector>

#include "application/catalog_csv_import.hpp"
#include "application/ports/catalog_repository.hpp"
#include "domain/category.hpp"
#include "domain/money.hpp"
#include "domain/product.hpp"
#include "presentation/command_call.hpp"
#include "presentation/json.hpp"

namespace tarvel {

// A product as the page sends it for saving; the unit stays a text until the command maps it.
struct ProductDto {
    std::string id;  // empty for a new product
    std::optional<std::string> sku;
    std::string name;
    std::vector<std::string> barcodes;
    std::string unit;
    std::optional<std::string> category_id;
    Money price = 0;
    Money cost = 0;
    std::string tax_category_id;
    bool track_stock = false;
    QuantityMilli min_stock_milli = 0;
    bool active = true;
};

// "id", "sku", "name", "barcodes", "unit", "categoryId", "price", "cost", "taxCategoryId", "trackStock",
// "minStockMilli", "active", in this order.
Json product_to_json(const Product& product);
RecordRead<ProductDto> read_product_dto(const Json& value);

// "items" then "total".
Json product_page_to_json(const std::vector<Product>& items, std::int64_t total);

// The "query" of a product page. Every key may be absent; a limit or offset beyond the signed 64-bit
// range is clamped to it, so a huge offset is past the last page rather than back on the first.
RecordRead<ProductQuery> read_product_query_dto(const Json& value);

// "id", "name".
Json category_to_json(const Category& category);
// "id", "name", "rateBp".
Json tax_category_to_json(const TaxCategory& tax_category);

// CsvImportResultDto: "created", "updated", then "errors", each with "line" then "message".
Json csv_import_result_to_json(const CsvImportResult& result);

}  // namespace tarvel
