#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "application/ports/clock.hpp"
#include "domain/category.hpp"
#include "domain/product.hpp"
#include "domain/result.hpp"

namespace tarvel {

// The filter of a product page.
struct ProductQuery {
    std::string text;  // as typed; the repository folds and escapes it
    std::optional<std::string> category_id;
    bool include_inactive = false;
    std::int64_t limit = 0;
    std::int64_t offset = 0;
};

// Whether a category save makes a new category or renames a live one.
enum class CategorySaveMode { Create, Rename };

// What a checked category save found. A refused save writes nothing.
struct CategorySaveOutcome {
    enum class Kind { Saved, NameTaken, Missing };
    Kind kind = Kind::Saved;
    std::optional<Category> name_holder;  // with NameTaken: the live category that has the name, as stored
};

// A product holding an internal code or a live barcode, as far as the uniqueness rules look at it.
struct CodeHolder {
    bool is_sku = false;  // else the code is a barcode
    std::string code;
    std::string product_id;
    std::string product_name;

    bool operator==(const CodeHolder&) const = default;
};

// The product catalogue's store: products with their barcodes, categories and tax categories.
class CatalogRepository {
  public:
    virtual ~CatalogRepository() = default;

    // One page of the products that match, in search-text order, with their live barcodes.
    virtual Result<std::vector<Product>> search_products(const ProductQuery& query) = 0;
    // How many products match; limit and offset play no part.
    virtual Result<std::int64_t> count_products(const ProductQuery& query) = 0;
    // Exact, untrimmed comparisons; inactive products are found too.
    virtual Result<std::optional<Product>> get_product(std::string_view id) = 0;
    // The same with its barcodes left empty and unread: what pricing a sale line needs.
    virtual Result<std::optional<Product>> get_product_without_barcodes(std::string_view id) = 0;
    virtual Result<std::optional<Product>> find_product_by_barcode(std::string_view code) = 0;
    virtual Result<std::optional<Product>> find_product_by_sku(std::string_view sku) = 0;
    // Who holds the internal code (when there is one) and each of the barcodes, in one read, with the
    // same exact comparisons as the two finds above: the code's holder first, then the barcodes' in no
    // set order. Codes nobody holds are left out.
    virtual Result<std::vector<CodeHolder>> find_code_holders(const std::optional<std::string>& sku,
                                                              std::span<const std::string> barcodes) = 0;
    // The ids of the active products without an internal code or a live barcode whose name is exactly
    // this one; at most `limit` of them.
    virtual Result<std::vector<std::string>> find_codeless_active_products_named(std::string_view name,
                                                                                 std::int64_t limit) = 0;
    // Stores the whole record in one transaction; its live barcodes become exactly the record's.
    // Any constraint refusal is the Validation text of a duplicate code.
    virtual Result<void> save_product(const Product& product, EpochMillis now) = 0;
    // An id that names no product changes nothing and is no error.
    virtual Result<void> set_product_active(std::string_view id, bool active, EpochMillis now) = 0;
    virtual Result<std::vector<Product>> list_all_products() = 0;

    // Live categories by lower-cased name (ASCII letters only), then id.
    virtual Result<std::vector<Category>> list_categories() = 0;
    // The first live category whose name equals this one with ASCII letters lower-cased.
    virtual Result<std::optional<Category>> find_category_by_name(std::string_view name) = 0;
    virtual Result<void> save_category(const Category& category, EpochMillis now) = 0;
    // Marks the category deleted and takes it off its products, in one transaction; checks nothing.
    virtual Result<void> delete_category(std::string_view id, EpochMillis now) = 0;
    // Live tax categories by rate, then name.
    virtual Result<std::vector<TaxCategory>> list_tax_categories() = 0;
    virtual Result<void> save_tax_category(const TaxCategory& tax_category, EpochMillis now) = 0;

    // Inserts the given tax categories only when no live one exists, check and inserts in one
    // transaction, so callers racing on a new database create them once.
    virtual Result<void> seed_tax_categories(std::span<const TaxCategory> defaults, EpochMillis now) = 0;
    // The name check (and, for a rename, the check that the id is live) and the save in one
    // transaction, so two saves of one new name cannot both pass the check.
    virtual Result<CategorySaveOutcome> save_category_with_unique_name(const Category& category,
                                                                       CategorySaveMode mode,
                                                                       EpochMillis now) = 0;
};

}  // namespace tarvel
