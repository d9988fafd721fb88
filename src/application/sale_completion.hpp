#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/sale_quote.hpp"
#include "application/sales_state.hpp"
#include "domain/result.hpp"
#include "domain/sale.hpp"
#include "domain/sale_payments.hpp"
#include "domain/user.hpp"

namespace tarvel {

// What the payment dialog sends, once the payment methods and the discount kinds are known.
struct SaleCompletionRequest {
    std::vector<CartLine> lines;
    std::vector<PaymentInput> payments;
    std::optional<std::string> customer_id;  // as sent; blank means no customer
};

// Turns the cart and its payments into a recorded sale for the signed-in `user` (who holds `sell`):
// prices the cart again, settles the payments, checks the customer and, for credit, the right to grant
// it and the customer's limit, records the sale and writes "sale.completed". Trusts no figure of the page.
// An error of the audit write is answered although the sale is already recorded. The reads before the
// recording are one read of the store (`check_sale_request` in `state.reads`), then `record_sale`.
Result<Sale> complete_sale_request(const SalesState& state, const User& user, SaleCompletionRequest request);

// What complete_sale_request does before it writes: the sale ready to record, or the refusal. Reads only,
// so a caller may put it in one read transaction with reads of its own.
Result<NewSale> check_sale_request(const SalesState& state, const User& user, SaleCompletionRequest request);

// Records a checked sale and writes "sale.completed".
Result<Sale> record_sale(const SalesState& state, const User& user, const NewSale& sale);

// What a sale that met the database closed by a restore answers: it is not in the file the program
// restarts on, whatever of it was written before the swap.
inline constexpr std::string_view SALE_NOT_MADE_DURING_RESTORE =
    "Se está restaurando una copia de la base de datos; la venta no se registró. Inténtalo de nuevo en "
    "unos segundos.";

// A failure of a sale attempt as the seller reads it: the restore's refusal is said of the sale.
AppError as_sale_error(AppError error);

}  // namespace tarvel
