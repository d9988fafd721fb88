/*
 * Registers the six sale commands and builds their handlers. Each handler first takes the "auth"
 * and "sales" states and its arguments from the call, so a missing state or a malformed argument
 * fails before any body exists, and before any sign-in or permission check. It then returns a
 * body, capturing copies of those values, that checks the permission when run and calls the sale
 * functions of the application layer. Results go to JSON through the sale DTO writers. Only
 * sale_complete maps its errors, through as_sale_error.
 */
#include "presentation/sale_commands.hpp"

#include <utility>

#include "application/auth_service.hpp"
#include "application/sale_completion.hpp"
#include "application/sale_lists.hpp"
#include "application/sale_quote.hpp"
#include "application/sale_void.hpp"
#include "presentation/sale_dto.hpp"

namespace tarvel {

namespace {

// Only the admin role holds the right to a large discount.
MayApplyLargeDiscount large_discount_right(const User& user) {
    return user.role == Role::Admin ? MayApplyLargeDiscount::Yes : MayApplyLargeDiscount::No;
}

// The quote is priced for whoever is signed in when the body runs: that user's role, not the
// call's, decides the large-discount right given to quote_sale.
Read<CommandBody> sale_quote(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto sales = TRY(call.state<SalesState>("sales"));
    auto lines = TRY(call.record<std::vector<RequestLineDto>>("lines", read_request_lines));
    return CommandBody([=]() -> Result<Json> {
        const User user = TRY(auth->require_permission(Permission::Sell));
        // An unknown discount kind is refused here, before quote_sale sees the cart.
        const auto cart = TRY(parse_discounts(lines));
        return sale_quote_to_dto(TRY(quote_sale(*sales, large_discount_right(user), cart)));
    });
}

Read<CommandBody> sale_complete(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto sales = TRY(call.state<SalesState>("sales"));
    auto request = TRY(call.record<SaleRequestDto>("request", read_sale_request_dto));
    return CommandBody([=]() -> Result<Json> {
        // The sale is built in a lambda that is called at once, so every failure, whether in the
        // permission check, the parsing, the checks or the recording, reaches the single error
        // exit below.
        auto sold = [&]() -> Result<Sale> {
            // The seller is read with the sale's own reads, in one read of the store.
            auto [user, sale] = TRY(read_in_one(sales->reads.get(), [&]() -> Result<std::pair<User, NewSale>> {
                User user = TRY(auth->require_permission(Permission::Sell));
                // Payments are parsed before lines, so a request with both a bad payment method
                // and a bad discount kind is answered with the payment method error.
                auto payments = TRY(parse_payment_methods(request.payments));
                auto cart = TRY(parse_discounts(request.lines));
                NewSale checked = TRY(check_sale_request(*sales, user,
                                                         {std::move(cart), std::move(payments), request.customer_id}));
                return std::pair{std::move(user), std::move(checked)};
            }));
            // Recording happens after read_in_one has returned, with the user and the checked sale
            // it produced.
            return record_sale(*sales, user, sale);
        }();
        // The permission and parsing errors pass through as_sale_error too, not only the errors of
        // recording.
        if (!sold) return std::unexpected(as_sale_error(sold.error()));
        return sale_to_dto(std::move(*sold));
    });
}

// An id with no stored sale comes back from get_sale as an empty value and is answered with a
// validation error rather than a null result.
Read<CommandBody> sale_get(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto sales = TRY(call.state<SalesState>("sales"));
    auto id = TRY(call.text("id"));
    return CommandBody([=]() -> Result<Json> {
        TRY(auth->require_permission(Permission::Sell));
        auto sale = TRY(sales->sales->get_sale(id));
        if (!sale) return std::unexpected(AppError::validation("Esa venta ya no existe."));
        return sale_to_dto(std::move(*sale));
    });
}

Read<CommandBody> sale_list_current(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto sales = TRY(call.state<SalesState>("sales"));
    return CommandBody([=]() -> Result<Json> {
        TRY(auth->require_permission(Permission::Sell));
        return sale_summaries_to_dto(TRY(list_current_session_sales(*sales)));
    });
}

// The signed-in user is handed to list_sale_history, so the list may depend on who asks.
Read<CommandBody> sale_history(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto sales = TRY(call.state<SalesState>("sales"));
    return CommandBody([=]() -> Result<Json> {
        const User user = TRY(auth->require_permission(Permission::Sell));
        return sale_summaries_to_dto(TRY(list_sale_history(*sales, user)));
    });
}

// Voiding needs VoidSale rather than Sell. Both texts are read before the body, so a missing
// reason fails even for a caller without the right.
Read<CommandBody> sale_void(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto sales = TRY(call.state<SalesState>("sales"));
    auto sale_id = TRY(call.text("saleId"));
    auto reason = TRY(call.text("reason"));
    return CommandBody([=]() -> Result<Json> {
        const User user = TRY(auth->require_permission(Permission::VoidSale));
        return sale_to_dto(TRY(void_sale(*sales, user, sale_id, reason)));
    });
}

}  // namespace

// No command here names a lane, unlike the print, sync, update and user commands.
CommandList sale_commands() {
    return {
        {"sale_quote", sale_quote},       {"sale_complete", sale_complete},
        {"sale_get", sale_get},           {"sale_list_current", sale_list_current},
        {"sale_history", sale_history},   {"sale_void", sale_void},
    };
}

}  // namespace tarvel
