/*
 * Builds the catalogue export text. A CsvWriter using ";" receives the header row and then one
 * record per product, and the finished text gets the byte-order mark in front. Fields are written
 * in the forms the parser reads back: plain integer amounts, "si"/"no" flags and barcodes joined
 * by "|".
 */
#include "application/catalog_csv_export.hpp"

#include <algorithm>

#include "application/catalog_csv_columns.hpp"
#include "domain/csv_writer.hpp"
#include "domain/unicode_text.hpp"

namespace tarvel {

namespace {

constexpr char SEPARATOR = ';';
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

std::string_view yes_no(bool flag) {
    return flag ? "si" : "no";
}

// The name of the first entry with that id, or empty when there is none.
template <class Named>
std::string_view name_with_id(const std::vector<Named>& list, std::string_view id) {
    // Searches by the id member through a projection; when ids repeat, the first entry's name is
    // written.
    const auto found = std::ranges::find(list, id, &Named::id);
    return found == list.end() ? std::string_view() : std::string_view(found->name);
}

std::string joined_barcodes(const std::vector<std::string>& barcodes) {
    std::string joined;
    for (const auto& code : barcodes) {
        // The separator goes only between codes, so ["A","B"] gives "A|B" and an empty list gives
        // an empty field.
        if (!joined.empty()) joined += CATALOG_CSV_BARCODE_SEPARATOR;
        joined += code;
    }
    return joined;
}

}  // namespace

Result<std::string> write_catalog_csv(const std::vector<Product>& products,
                                      const std::vector<Category>& categories,
                                      const std::vector<TaxCategory>& tax_categories) {
    CsvWriter csv(SEPARATOR);
    csv.write_record(CATALOG_CSV_HEADER);
    for (const Product& product : products) {
        // In the order of CatalogCsvColumn.
        csv.write_record({product.name, product.sku.value_or(""), joined_barcodes(product.barcodes),
                          unit_text(product.unit), std::to_string(product.price),
                          std::to_string(product.cost),
                          product.category_id ? name_with_id(categories, *product.category_id) : "",
                          name_with_id(tax_categories, product.tax_category_id), yes_no(product.track_stock),
                          format_quantity(product.min_stock_milli), yes_no(product.active)});
    }
    return std::string(BYTE_ORDER_MARK) + TRY(std::move(csv).finish());
}

}  // namespace tarvel
