#include "application/catalog_csv_import.hpp"

#include <algorithm>

#include "application/catalog_product_rules.hpp"
#include "application/catalog_tax_categories.hpp"
#include "domain/unicode_text.hpp"

namespace tarvel {

namespace {

// Saves one row after another. The tax categories are read once, at the first row that gets them. Each
// row runs within one hold of the store (a batch), so what it looks up stays true until it is saved,
// and the rules are handed it instead of reading it again.
class RowSaver {
  public:
    explicit RowSaver(const CatalogState& catalog) : catalog_(catalog), repository_(*catalog.repository) {}

    // Whether the row created a product (else it updated one), or why it was refused.
    Result<bool> save(const CsvProductRow& row) {
        // The reader trims every cell as the rules do, so these are the codes the rules check.
        const auto holders = TRY(repository_.find_code_holders(row.sku, row.barcodes));
        const auto existing_id = TRY(existing_product_id(row, holders));
        const std::string tax_category_id = TRY(tax_category_for(row.tax_name));
        const auto category_id = TRY(category_for(row.category_name));
        // Nothing of the existing product carries over: an empty cell sets the field's default.
        const ProductDraft draft{.id = existing_id.value_or(std::string()),
                                 .sku = row.sku,
                                 .name = row.name,
                                 .barcodes = row.barcodes,
                                 .unit = row.unit,
                                 .category_id = category_id,
                                 .price = row.price,
                                 .cost = row.cost,
                                 .tax_category_id = tax_category_id,
                                 .track_stock = row.track_stock,
                                 .min_stock_milli = row.min_stock_milli,
                                 .active = row.active};
        const KnownCatalogFacts known{.tax_categories = TRY(tax_choices())->taxes,
                                      .product_is_stored = existing_id.has_value(),
                                      .category_is_live = category_id.has_value(),
                                      .code_holders = holders};
        return TRY(validate_and_save_product(catalog_, draft, known)).created;
    }

  private:
    struct TaxChoices {
        std::vector<TaxCategory> taxes;
        std::vector<std::string> folded_names;  // one per tax, in the same order
    };

    // The id of the product the row names, among the holders of its codes. An internal code that
    // matches nothing makes a new product; the barcodes are not tried then.
    Result<std::optional<std::string>> existing_product_id(const CsvProductRow& row,
                                                           std::span<const CodeHolder> holders) {
        if (!row.sku && row.barcodes.empty()) return codeless_product_id(row.name);
        const bool by_sku = row.sku.has_value();
        const std::string& code = by_sku ? *row.sku : row.barcodes.front();
        const auto found = std::ranges::find_if(holders, [&](const CodeHolder& holder) {
            return holder.is_sku == by_sku && holder.code == code;
        });
        if (found == holders.end()) return std::optional<std::string>();
        return std::optional(found->product_id);
    }

    // A row without codes (produce sold by weight, say) is the one active product of the same name that
    // has no code either, so that the catalogue's own export imported again updates such products
    // instead of adding them a second time. With no such product, or several, the row is a new product.
    Result<std::optional<std::string>> codeless_product_id(const std::string& name) {
        auto ids = TRY(repository_.find_codeless_active_products_named(name, 2));
        if (ids.size() != 1) return std::optional<std::string>();
        return std::optional(std::move(ids.front()));
    }

    Result<const TaxChoices*> tax_choices() {
        if (!tax_choices_) {
            TaxChoices choices{
                TRY(ensure_default_tax_categories(repository_, *catalog_.clock, *catalog_.ids)), {}};
            for (const auto& tax : choices.taxes)
                choices.folded_names.push_back(normalize_search_text(tax.name));
            tax_choices_ = std::move(choices);
        }
        return &*tax_choices_;
    }

    // Without a name: the first tax of rate 0, else the lowest rate, else none (which the rules refuse).
    Result<std::string> tax_category_for(const std::optional<std::string>& name) {
        const TaxChoices& choices = *TRY(tax_choices());
        if (!name) {
            const auto untaxed =
                std::ranges::find_if(choices.taxes, [](const TaxCategory& tax) { return tax.rate_bp == 0; });
            if (untaxed != choices.taxes.end()) return untaxed->id;
            return choices.taxes.empty() ? std::string() : choices.taxes.front().id;
        }
        const auto found = std::ranges::find(choices.folded_names, normalize_search_text(*name));
        if (found == choices.folded_names.end())
            return std::unexpected(AppError::validation("El impuesto «" + *name + "» no existe."));
        return choices.taxes[static_cast<std::size_t>(found - choices.folded_names.begin())].id;
    }

    // A category that does not exist yet is created with the name as written, and stays even when the
    // row is refused afterwards.
    Result<std::optional<std::string>> category_for(const std::optional<std::string>& name) {
        if (!name) return std::optional<std::string>();
        if (const auto found = TRY(repository_.find_category_by_name(*name))) return std::optional(found->id);
        if (char_count(*name) > CATEGORY_NAME_MAX_CHARS) {
            return std::unexpected(AppError::validation("La categoría «" + *name + "» pasa de " +
                                                        std::to_string(CATEGORY_NAME_MAX_CHARS) +
                                                        " caracteres."));
        }
        const Category created{catalog_.ids->new_id(), *name};
        TRY_VOID(repository_.save_category(created, catalog_.clock->now_ms()));
        return std::optional(created.id);
    }

    const CatalogState& catalog_;
    CatalogRepository& repository_;
    std::optional<TaxChoices> tax_choices_;
};

}  // namespace

Result<CsvImportResult> import_catalog_rows(const CatalogState& catalog, ParsedCatalogCsv parsed) {
    CsvImportResult result;
    result.errors = std::move(parsed.errors);
    RowSaver saver(catalog);
    TRY_VOID(catalog.batches->run_in_batches(parsed.rows.size(), [&](std::size_t index) {
        const CsvProductRow& row = parsed.rows[index];
        const auto created = saver.save(row);
        if (!created) {
            result.errors.push_back({row.line, created.error().user_message()});
        } else if (*created) {
            ++result.created;
        } else {
            ++result.updated;
        }
    }));
    std::ranges::stable_sort(result.errors, {}, &CsvImportError::line);
    return result;
}

}  // namespace tarvel
