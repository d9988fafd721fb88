/*
 * Prices a cart from the stored catalogue. quote_sale reads the business's tax switch and the tax
 * categories once, joins each cart line with its product through load_cart_line and checks the
 * line count. It then prices the lines with price_lines, sums their gross, discount and tax, and
 * bounds the total and the discount. Prices, costs and rates come from the store; the cart
 * supplies only product, quantity and discount.
 */
#include "application/sale_quote.hpp"

#include <algorithm>

namespace tarvel {

namespace {

std::string quoted(std::string_view name) {
    return "«" + std::string(name) + "»";
}

}  // namespace

Result<LoadedCartLine> load_cart_line(CatalogRepository& catalog, Taxes taxes,
                                      const std::vector<TaxCategory>& tax_categories, const CartLine& line) {
    const auto product = TRY(catalog.get_product_without_barcodes(line.product_id));
    if (!product) return std::unexpected(AppError::validation("Un producto del carrito ya no existe."));
    // Unlike purchases, a sale refuses an inactive product.
    if (!product->active)
        return std::unexpected(AppError::validation(quoted(product->name) + " está desactivado."));

    BasisPoints rate = 0;
    // With taxes off the category is never looked up, so a product whose category was removed
    // still sells, at rate 0.
    if (taxes == Taxes::On) {
        const auto tax = std::ranges::find(tax_categories, product->tax_category_id, &TaxCategory::id);
        if (tax == tax_categories.end()) {
            return std::unexpected(
                AppError::validation("El impuesto de " + quoted(product->name) + " ya no existe."));
        }
        rate = tax->rate_bp;
    }
    return LoadedCartLine{.product_id = product->id,
                          .name = product->name,
                          .sku = product->sku,
                          .unit = product->unit,
                          .unit_price = product->price,
                          .unit_cost = product->cost,
                          .tax_rate_bp = rate,
                          .quantity_milli = line.quantity_milli,
                          .discount_kind = line.discount_kind,
                          .discount_value = line.discount_value};
}

Result<SaleQuote> quote_sale(const SalesState& state, MayApplyLargeDiscount may_apply_large_discount,
                             const std::vector<CartLine>& lines) {
    const auto business = TRY(state.businesses->get_business());
    // No business row counts as taxes off.
    const Taxes taxes = business && business->tax_enabled ? Taxes::On : Taxes::Off;
    const auto tax_categories = TRY(state.catalog->list_tax_categories());

    std::vector<LoadedCartLine> loaded;
    loaded.reserve(std::min(lines.size(), MAX_SALE_LINES + 1));
    for (const auto& line : lines)
        loaded.push_back(TRY(load_cart_line(*state.catalog, taxes, tax_categories, line)));

    if (loaded.empty()) return std::unexpected(AppError::validation("Agrega al menos un producto."));
    if (loaded.size() > MAX_SALE_LINES) {
        return std::unexpected(
            AppError::validation("Una venta admite hasta " + std::to_string(MAX_SALE_LINES) + " líneas."));
    }

    SaleQuote quote;
    quote.lines = TRY(price_lines(loaded));
    for (const auto& line : quote.lines) {
        quote.gross += line.gross;
        quote.discount_total += line.discount;
        quote.tax_total += line.tax_amount;
    }
    // Tax is summed separately and is not added to the total.
    quote.total = quote.gross - quote.discount_total;
    if (quote.total > MAX_SALE_TOTAL) {
        return std::unexpected(AppError::validation("El total de la venta es demasiado grande."));
    }

    // Worked in 128 bits so gross times 1000 cannot overflow. For example, a gross of 12,345 gives
    // 1,234.5, rounded half away to 1,235. A discount of 1,235 then passes, while 1,236 is refused
    // unless the caller may apply a large discount.
    const auto threshold =
        round_half_away(static_cast<__int128>(quote.gross) * LARGE_DISCOUNT_THRESHOLD_BP, 10'000);
    if (quote.discount_total > threshold && may_apply_large_discount == MayApplyLargeDiscount::No) {
        return std::unexpected(AppError::validation(
            "El descuento pasa del 10 % de la venta: pide a un administrador que la haga."));
    }
    return quote;
}

}  // namespace tarvel
