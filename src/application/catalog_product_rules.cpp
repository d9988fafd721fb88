/*
 * Validates a product draft and saves it. normalised_product checks the draft alone and builds the
 * Product. validate_and_save_product then gives a new product its id or confirms the stored one
 * exists, checks that the tax and category exist and that no other product holds its codes, and
 * saves. Each lookup is skipped when KnownCatalogFacts already carries the answer. The
 * two-argument overload passes no facts and reads the saved product back.
 */
#include "application/catalog_product_rules.hpp"

#include <algorithm>

#include "application/catalog_tax_categories.hpp"
#include "domain/unicode_text.hpp"

namespace tarvel {

namespace {

AppError refuse(std::string sentence) {
    return AppError::validation(std::move(sentence));
}

// Allows ASCII letters, digits and "-" only; accented letters and spaces are refused.
bool is_barcode_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// Steps that look at the draft alone: trims, drops blank and repeated codes, and checks every limit.
Result<Product> normalised_product(const ProductDraft& draft) {
    Product product;

    product.name = trim_white_space(draft.name);
    if (product.name.empty()) return std::unexpected(refuse("Escribe el nombre del producto."));
    if (char_count(product.name) > PRODUCT_NAME_MAX_CHARS) {
        return std::unexpected(refuse(too_long_message("El nombre", PRODUCT_NAME_MAX_CHARS)));
    }

    if (draft.sku) product.sku = trimmed_or_none(*draft.sku);
    if (product.sku && char_count(*product.sku) > PRODUCT_SKU_MAX_CHARS) {
        return std::unexpected(refuse(too_long_message("El código interno", PRODUCT_SKU_MAX_CHARS)));
    }

    for (const auto& given : draft.barcodes) {
        std::string code = trim_white_space(given);
        if (code.empty()) continue;
        // Repeats are dropped before the length and character checks, so a code listed twice is
        // checked and counted once: [" A", "A", ""] keeps just "A".
        if (std::ranges::find(product.barcodes, code) != product.barcodes.end()) continue;
        if (char_count(code) > BARCODE_MAX_CHARS) {
            return std::unexpected(refuse(too_long_message("Un código de barras", BARCODE_MAX_CHARS)));
        }
        if (!std::ranges::all_of(code, is_barcode_character)) {
            return std::unexpected(
                refuse("El código de barras «" + code + "» solo puede tener letras, números y guiones."));
        }
        product.barcodes.push_back(std::move(code));
    }
    // The count is checked after the whole list is read, so a bad code anywhere in it is reported
    // before too many codes.
    if (product.barcodes.size() > PRODUCT_MAX_BARCODES) {
        return std::unexpected(refuse("Un producto puede tener hasta " +
                                      std::to_string(PRODUCT_MAX_BARCODES) + " códigos de barras."));
    }

    // This is where amounts past kMaxAmount that parse_money_cell let through are refused. Zero
    // gets its own sentence.
    if (draft.price < 0 || draft.price > kMaxAmount)
        return std::unexpected(refuse("El precio no es válido."));
    if (draft.price == 0) return std::unexpected(refuse("El precio debe ser mayor que cero."));
    if (draft.cost < 0 || draft.cost > kMaxAmount) return std::unexpected(refuse("El costo no es válido."));
    // The minimum stock is checked as sent, even when stock is not tracked and it is then stored as 0.
    if (draft.min_stock_milli < 0 || draft.min_stock_milli > kMaxQuantityMilli) {
        return std::unexpected(refuse("El stock mínimo no es válido."));
    }
    // Minimum stock is in thousandths, so a unit product needs a multiple of 1000: 2000 passes,
    // 1500 is refused.
    if (draft.unit == Unit::und && draft.min_stock_milli % 1000 != 0) {
        return std::unexpected(
            refuse("Un producto que se vende por unidad solo admite stock mínimo entero."));
    }
    // Only blankness is checked here; whether the id names a tax is checked against the store
    // later.
    if (trim_white_space(draft.tax_category_id).empty()) {
        return std::unexpected(refuse("Elige el impuesto del producto."));
    }

    product.id = draft.id;
    product.unit = draft.unit;
    product.category_id = draft.category_id;
    product.price = draft.price;
    product.cost = draft.cost;
    product.tax_category_id = draft.tax_category_id;
    product.track_stock = draft.track_stock;
    // Untracked products store 0, whatever was sent.
    product.min_stock_milli = draft.track_stock ? draft.min_stock_milli : 0;
    product.active = draft.active;
    return product;
}

AppError product_gone() {
    return refuse("El producto ya no existe.");
}

}  // namespace

Result<SavedProductId> validate_and_save_product(const CatalogState& catalog, const ProductDraft& draft,
                                                 const KnownCatalogFacts& known) {
    Product product = TRY(normalised_product(draft));
    CatalogRepository& repository = *catalog.repository;

    // A blank id makes a new product with a fresh id. Otherwise the product must still be stored,
    // unless the caller already knows it is.
    const bool created = trim_white_space(draft.id).empty();
    if (created) {
        product.id = catalog.ids->new_id();
    } else if (!known.product_is_stored && !TRY(repository.get_product(product.id))) {
        return std::unexpected(product_gone());
    }

    std::vector<TaxCategory> read_taxes;
    // The tax categories are read through ensure_default_tax_categories only when the caller did
    // not pass them.
    if (!known.tax_categories)
        read_taxes = TRY(ensure_default_tax_categories(repository, *catalog.clock, *catalog.ids));
    const std::span<const TaxCategory> tax_categories = known.tax_categories.value_or(read_taxes);
    if (std::ranges::none_of(tax_categories,
                             [&](const TaxCategory& tax) { return tax.id == product.tax_category_id; })) {
        return std::unexpected(refuse("El impuesto elegido no existe."));
    }

    // Checked only when the draft names a category the caller has not vouched for.
    if (product.category_id && !known.category_is_live) {
        const auto categories = TRY(repository.list_categories());
        if (std::ranges::none_of(
                categories, [&](const Category& category) { return category.id == *product.category_id; })) {
            return std::unexpected(refuse("La categoría elegida no existe."));
        }
    }

    // The internal code first, then the barcodes in the product's order: the first one another product
    // holds is the one reported.
    std::vector<CodeHolder> read_holders;
    if (!known.code_holders) read_holders = TRY(repository.find_code_holders(product.sku, product.barcodes));
    const std::span<const CodeHolder> holders = known.code_holders.value_or(read_holders);
    const auto held_elsewhere = [&](bool is_sku, const std::string& code) {
        const auto found = std::ranges::find_if(holders, [&](const CodeHolder& holder) {
            // A holder with this product's own id does not count, so an update that keeps its
            // codes passes; a new product's fresh id matches no holder.
            return holder.is_sku == is_sku && holder.code == code && holder.product_id != product.id;
        });
        return found == holders.end() ? nullptr : &*found;
    };
    if (product.sku) {
        if (const CodeHolder* holder = held_elsewhere(true, *product.sku)) {
            return std::unexpected(
                refuse("El código interno «" + *product.sku + "» ya lo usa «" + holder->product_name + "»."));
        }
    }
    for (const auto& code : product.barcodes) {
        if (const CodeHolder* holder = held_elsewhere(false, code)) {
            return std::unexpected(
                refuse("El código de barras «" + code + "» ya lo tiene «" + holder->product_name + "»."));
        }
    }

    // Saved with the clock's current time in milliseconds.
    TRY_VOID(repository.save_product(product, catalog.clock->now_ms()));
    return SavedProductId{std::move(product.id), created};
}

Result<SavedProduct> validate_and_save_product(const CatalogState& catalog, const ProductDraft& draft) {
    const SavedProductId saved = TRY(validate_and_save_product(catalog, draft, KnownCatalogFacts{}));
    // Reads the product back so the caller gets its stored form. If it is gone by then, the same
    // refusal as for a missing product is returned.
    auto stored = TRY(catalog.repository->get_product(saved.id));
    if (!stored) return std::unexpected(product_gone());
    return SavedProduct{std::move(*stored), saved.created};
}

}  // namespace tarvel
