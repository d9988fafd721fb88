#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "application/ports/sale_repository.hpp"
#include "application/sale_quote.hpp"
#include "domain/money.hpp"
#include "domain/sale.hpp"
#include "domain/sale_payments.hpp"
#include "presentation/command_call.hpp"
#include "presentation/json.hpp"

namespace tarvel {

// The request records are read strictly: a missing required key, a key given twice, a value of the wrong
// JSON type, a number with a fraction or outside the signed 64-bit range refuse the whole argument.
// Null stands for absent wherever a key is optional; keys not listed are ignored. Texts with a fixed set
// of values (discount kind, payment method) are checked later, by the commands.

struct DiscountDto {
    std::string kind;  // "percent" or "amount", checked by parse_discounts
    std::int64_t value = 0;

    bool operator==(const DiscountDto&) const = default;
};

struct RequestLineDto {
    std::string product_id;
    QuantityMilli quantity_milli = 0;
    std::optional<DiscountDto> discount;

    bool operator==(const RequestLineDto&) const = default;
};

struct PaymentDto {
    std::string method;  // checked by sale completion
    Money amount = 0;
    std::optional<std::string> reference;

    bool operator==(const PaymentDto&) const = default;
};

struct SaleRequestDto {
    std::vector<RequestLineDto> lines;
    std::vector<PaymentDto> payments;
    std::optional<std::string> customer_id;

    bool operator==(const SaleRequestDto&) const = default;
};

RecordRead<DiscountDto> read_discount_dto(const Json& value);
RecordRead<RequestLineDto> read_request_line_dto(const Json& value);
RecordRead<std::vector<RequestLineDto>> read_request_lines(const Json& value);
RecordRead<PaymentDto> read_payment_dto(const Json& value);
RecordRead<SaleRequestDto> read_sale_request_dto(const Json& value);

// Request lines to cart lines; refuses a discount kind other than exactly "percent" or "amount".
Result<std::vector<CartLine>> parse_discounts(std::vector<RequestLineDto> lines);

// Payment records to payments; refuses, before anything else is looked at, a method other than exactly
// "cash", "transfer", "card" or "credit".
Result<std::vector<PaymentInput>> parse_payment_methods(std::vector<PaymentDto> payments);

// One `SaleLineDto` object per line, in the same order; the unit cost is never written.
Json quote_lines_to_dto(std::vector<PricedLine> lines);

// The `SaleQuoteDto`: "lines", "gross", "discountTotal", "taxTotal", "total".
Json sale_quote_to_dto(SaleQuote quote);

// The `SaleDetailDto` of a stored sale; its cash session, series and number are not written.
Json sale_to_dto(Sale sale);

// An array of `SaleSummaryDto` objects, in list order.
Json sale_summaries_to_dto(const std::vector<SaleSummary>& sales);

}  // namespace tarvel
