#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/money.hpp"
#include "domain/payment_method.hpp"

namespace tarvel {

// A stored line is the priced line as it was when the sale was made.
using SaleLine = PricedLine;

struct SalePayment {
    PaymentMethod method = PaymentMethod::Cash;
    Money amount = 0;    // the part of the sale's total settled by this payment
    Money tendered = 0;  // what the customer handed over with it
    Money change_given = 0;
    std::optional<std::string> reference;

    bool operator==(const SalePayment&) const = default;
};

struct SaleVoid {
    std::string reason;
    std::int64_t user_id = 0;     // who voided
    std::int64_t created_at = 0;  // milliseconds since 1970 UTC
    Money cash_refund = 0;

    bool operator==(const SaleVoid&) const = default;
};

// A recorded sale with the product data copied at sale time. Times are milliseconds since 1970 UTC.
struct Sale {
    std::string id;
    std::string cash_session_id;
    std::string series;
    std::int64_t number = 0;
    std::string receipt_no;  // series, "-", number with at least six digits
    std::int64_t user_id = 0;
    std::optional<std::string> customer_id;
    Money gross = 0;
    Money discount_total = 0;
    Money tax_total = 0;
    Money total = 0;
    Money paid = 0;  // everything handed over: the cash tendered plus the other payments
    Money change_given = 0;
    std::int64_t created_at = 0;
    std::vector<SaleLine> lines;        // by line number
    std::vector<SalePayment> payments;  // in the order they were written
    std::optional<SaleVoid> voided;     // none while the sale is not voided

    bool operator==(const Sale&) const = default;
};

}  // namespace tarvel
