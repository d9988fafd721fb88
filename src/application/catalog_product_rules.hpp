#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "application/catalog_state.hpp"
#include "application/ports/catalog_repository.hpp"
#include "domain/category.hpp"
#include "domain/money.hpp"
#include "domain/product.hpp"
#include "domain/result.hpp"

namespace tarvel {

// A product as a caller wants it stored, before the rules have looked at it.
struct ProductDraft {
    std::string id;  // blank (empty once trimmed) for a new product
    std::optional<std::string> sku;
    std::string name;
    std::vector<std::string> barcodes;  // in the caller's order
    Unit unit = Unit::und;
    std::optional<std::string> category_id;
    Money price = 0;
    Money cost = 0;
    std::string tax_category_id;
    bool track_stock = false;
    QuantityMilli min_stock_milli = 0;
    bool active = true;
};

struct SavedProduct {
    Product product;  // as stored, read back after the save
    bool created = false;
};

// What a caller read a moment ago while holding the store it saves in, so the rules do not read it
// again. What is left unset, the rules read themselves.
struct KnownCatalogFacts {
    std::optional<std::span<const TaxCategory>> tax_categories;  // the live ones
    bool product_is_stored = false;                              // the draft's id names a stored product
    bool category_is_live = false;                               // the draft's category is a live one
    // Who holds the draft's internal code and barcodes (as trimmed), as find_code_holders answers.
    std::optional<std::span<const CodeHolder>> code_holders;
};

struct SavedProductId {
    std::string id;
    bool created = false;
};

inline constexpr std::size_t PRODUCT_NAME_MAX_CHARS = 120;
inline constexpr std::size_t PRODUCT_SKU_MAX_CHARS = 40;
inline constexpr std::size_t BARCODE_MAX_CHARS = 48;
inline constexpr std::size_t PRODUCT_MAX_BARCODES = 10;

// The product rules, checked one by one in a fixed order; the first that fails answers its Validation
// and nothing of the product is stored. Otherwise the normalised product is saved and read back.
// Writes no audit entry: the callers do.
Result<SavedProduct> validate_and_save_product(const CatalogState& catalog, const ProductDraft& draft);

// The same rules and save, for a caller that knows some of what they read and has no use for the product
// read back.
Result<SavedProductId> validate_and_save_product(const CatalogState& catalog, const ProductDraft& draft,
                                                 const KnownCatalogFacts& known);

}  // namespace tarvel
