#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "application/ports/catalog_repository.hpp"
#include "application/ports/id_generator.hpp"
#include "infrastructure/sqlite/local_database.hpp"
#include "infrastructure/sqlite/product_search_order.hpp"

namespace tarvel {

// Makes a text literal inside a LIKE pattern whose ESCAPE character is the backslash.
std::string escape_like_pattern(std::string_view text);

class SqliteCatalogRepository : public CatalogRepository {
  public:
    // Built once at start-up over the migrated database. Adds the indexes that keep product pages fast
    // (CREATE INDEX IF NOT EXISTS, so the schema version is untouched); when they cannot be made the
    // failure is logged and the searches, slower, still answer the same.
    SqliteCatalogRepository(std::shared_ptr<LocalDatabase> database, std::shared_ptr<IdGenerator> ids);

    Result<std::vector<Product>> search_products(const ProductQuery& query) override;
    Result<std::int64_t> count_products(const ProductQuery& query) override;
    Result<std::optional<Product>> get_product(std::string_view id) override;
    Result<std::optional<Product>> get_product_without_barcodes(std::string_view id) override;
    Result<std::optional<Product>> find_product_by_barcode(std::string_view code) override;
    Result<std::optional<Product>> find_product_by_sku(std::string_view sku) override;
    Result<std::vector<CodeHolder>> find_code_holders(const std::optional<std::string>& sku,
                                                      std::span<const std::string> barcodes) override;
    Result<std::vector<std::string>> find_codeless_active_products_named(std::string_view name,
                                                                         std::int64_t limit) override;
    Result<void> save_product(const Product& product, EpochMillis now) override;
    Result<void> set_product_active(std::string_view id, bool active, EpochMillis now) override;
    Result<std::vector<Product>> list_all_products() override;

    Result<std::vector<Category>> list_categories() override;
    Result<std::optional<Category>> find_category_by_name(std::string_view name) override;
    Result<void> save_category(const Category& category, EpochMillis now) override;
    Result<void> delete_category(std::string_view id, EpochMillis now) override;
    Result<std::vector<TaxCategory>> list_tax_categories() override;
    Result<void> save_tax_category(const TaxCategory& tax_category, EpochMillis now) override;

    Result<void> seed_tax_categories(std::span<const TaxCategory> defaults, EpochMillis now) override;
    Result<CategorySaveOutcome> save_category_with_unique_name(const Category& category,
                                                               CategorySaveMode mode,
                                                               EpochMillis now) override;

  private:
    std::shared_ptr<LocalDatabase> database_;
    std::shared_ptr<IdGenerator> ids_;
    // Under the database's lock.
    ProductSearchOrder search_order_;
    std::optional<ProductSearchTotal> last_search_total_;
};

}  // namespace tarvel
