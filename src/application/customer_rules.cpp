/*
 * Holds the customer rules. `validate_and_save_customer` trims the draft and checks each length
 * and the credit range. It then tells a new customer from a stored one and keeps the credit limit
 * unless the user is an admin. Its single repository save refuses a document another customer
 * holds. The list filter reads the rows the repository gives and drops the ones that fail
 * `customer_matches_query` in memory. `set_customer_active` rewrites a stored customer with the
 * new flag.
 */
#include "application/customer_rules.hpp"

#include "domain/money.hpp"
#include "domain/unicode_text.hpp"

namespace tarvel {

namespace {

// Each limit is a count of characters by `char_count`, taken after trimming.
constexpr std::size_t NAME_MAX_CHARS = 120;
constexpr std::size_t DOCUMENT_MAX_CHARS = 30;
constexpr std::size_t PHONE_MAX_CHARS = 30;
constexpr std::size_t NOTES_MAX_CHARS = 300;

// An absent text is never too long.
bool longer_than(const std::optional<std::string>& text, std::size_t limit) {
    return text && char_count(*text) > limit;
}

// Only the text is normalised here; the needle must already be in `normalize_search_text` form.
bool contains_needle(const std::optional<std::string>& text, std::string_view needle) {
    return text && normalize_search_text(*text).find(needle) != std::string::npos;
}

}  // namespace

AppError customer_missing() {
    return AppError::validation("El cliente ya no existe.");
}

Result<SavedCustomer> validate_and_save_customer(const CustomersState& state, const User& user,
                                                 const CustomerDraft& draft) {
    Customer customer;
    customer.name = trim_white_space(draft.name);
    // The name is tested after trimming, so a name made only of spaces is refused.
    if (customer.name.empty()) return std::unexpected(AppError::validation("Escribe el nombre del cliente."));
    customer.document = draft.document ? trimmed_or_none(*draft.document) : std::nullopt;
    customer.phone = draft.phone ? trimmed_or_none(*draft.phone) : std::nullopt;
    customer.notes = draft.notes ? trimmed_or_none(*draft.notes) : std::nullopt;
    customer.active = draft.active;

    if (char_count(customer.name) > NAME_MAX_CHARS) {
        return std::unexpected(AppError::validation(too_long_message("El nombre", NAME_MAX_CHARS)));
    }
    if (longer_than(customer.document, DOCUMENT_MAX_CHARS)) {
        return std::unexpected(AppError::validation(too_long_message("El documento", DOCUMENT_MAX_CHARS)));
    }
    if (longer_than(customer.phone, PHONE_MAX_CHARS)) {
        return std::unexpected(AppError::validation(too_long_message("El teléfono", PHONE_MAX_CHARS)));
    }
    if (longer_than(customer.notes, NOTES_MAX_CHARS)) {
        return std::unexpected(AppError::validation(too_long_message("Las notas", NOTES_MAX_CHARS)));
    }
    // Both bounds are inclusive: a limit of 0 and a limit of exactly `kMaxAmount` are both
    // accepted.
    if (draft.credit_limit && (*draft.credit_limit < 0 || *draft.credit_limit > kMaxAmount)) {
        return std::unexpected(AppError::validation("El cupo de fiado no es válido."));
    }

    std::optional<Customer> stored;
    // Only the trimmed id decides that the customer is new. The lookup and the stored id use
    // `draft.id` exactly as given.
    const bool created = trim_white_space(draft.id).empty();
    if (created) {
        // The new id is made before the save; a refusal after this point still leaves nothing
        // written.
        customer.id = state.ids->new_id();
    } else {
        stored = TRY(state.repository->get_customer(draft.id));
        if (!stored) return std::unexpected(customer_missing());
        customer.id = draft.id;
    }

    // Only an admin grants store credit; anyone else keeps the limit as it stands.
    if (user.role == Role::Admin) {
        customer.credit_limit = draft.credit_limit;
    } else {
        // A new customer saved by someone who is not an admin gets no credit limit.
        customer.credit_limit = stored ? stored->credit_limit : std::nullopt;
    }

    const auto holder =
        TRY(state.repository->save_customer_with_unique_document(customer, state.clock->now_ms()));
    // The save answers the customer that already holds the document; the refusal message names
    // that customer and the document.
    if (holder) {
        return std::unexpected(AppError::validation("El documento «" + *customer.document +
                                                    "» ya lo tiene «" + holder->name + "»."));
    }
    return SavedCustomer{std::move(customer), created};
}

bool customer_matches_query(const CustomerListRow& row, std::string_view needle, bool only_debtors) {
    // Only a positive balance counts as a debt, so a zero or negative balance is dropped when only
    // debtors are asked for.
    if (only_debtors && row.balance <= 0) return false;
    if (needle.empty()) return true;
    return normalize_search_text(row.customer.name).find(needle) != std::string::npos ||
           contains_needle(row.customer.document, needle) || contains_needle(row.customer.phone, needle);
}

Result<std::vector<CustomerListRow>> list_matching_customers(CustomerRepository& repository,
                                                             const CustomerQuery& query) {
    // The filter text is normalised once, not for every row.
    const std::string needle = normalize_search_text(query.text);
    // Only `include_inactive` reaches the repository; the text and debtor filters run here in
    // memory.
    auto rows = TRY(repository.list_customers(query.include_inactive));
    std::erase_if(rows, [&](const CustomerListRow& row) {
        return !customer_matches_query(row, needle, query.only_debtors);
    });
    return rows;
}

Result<Customer> set_customer_active(const CustomersState& state, std::string_view id, bool active) {
    auto customer = TRY(state.repository->get_customer(id));
    if (!customer) return std::unexpected(customer_missing());
    customer->active = active;
    // The customer is written back with the clock's time, with no test of the flag it already had.
    TRY_VOID(state.repository->save_customer(*customer, state.clock->now_ms()));
    return std::move(*customer);
}

}  // namespace tarvel
