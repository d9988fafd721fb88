/*
 * Reads sale requests from JSON into the DTO structs and turns them into domain inputs, then
 * writes domain sales and quotes back to JSON for the page. The read path starts at
 * read_sale_request_dto, which reads "lines" through read_request_lines, read_request_line_dto and
 * read_discount_dto, and "payments" through read_payments and read_payment_dto. Each reader stops
 * at the first failing field through TRY. parse_discounts and parse_payment_methods then turn the
 * free texts into enums. On the write side, sale_to_dto and sale_quote_to_dto share
 * quote_lines_to_dto for their lines.
 */
#include "presentation/sale_dto.hpp"

#include "presentation/record_fields.hpp"

namespace tarvel {

namespace {

RecordRead<std::vector<PaymentDto>> read_payments(const Json& value) {
    return read_list(value, read_payment_dto);
}

// Keys are written in a fixed order and money amounts as plain integers. The line's cost is not
// among the fields written.
Json sale_line_to_dto(const PricedLine& line) {
    Json json = Json::object();
    json["lineNo"] = line.line_no;
    json["productId"] = line.product_id;
    json["sku"] = json_or_null(line.sku);
    json["name"] = line.name;
    json["unit"] = unit_text(line.unit);
    json["quantityMilli"] = line.quantity_milli;
    json["unitPrice"] = line.unit_price;
    json["gross"] = line.gross;
    json["discount"] = line.discount;
    json["total"] = line.total;
    json["taxRateBp"] = line.tax_rate_bp;
    json["taxBase"] = line.tax_base;
    json["taxAmount"] = line.tax_amount;
    return json;
}

// The domain's change_given goes out under the shorter key "change".
Json sale_payment_to_dto(const SalePayment& payment) {
    Json json = Json::object();
    json["method"] = payment_method_text(payment.method);
    json["amount"] = payment.amount;
    json["tendered"] = payment.tendered;
    json["change"] = payment.change_given;
    json["reference"] = json_or_null(payment.reference);
    return json;
}

Json sale_void_to_dto(const SaleVoid& voided) {
    Json json = Json::object();
    json["reason"] = voided.reason;
    json["userId"] = voided.user_id;
    json["createdAt"] = voided.created_at;
    json["cashRefund"] = voided.cash_refund;
    return json;
}

}  // namespace

// The kind is kept as any string here; only parse_discounts decides whether it is accepted.
RecordRead<DiscountDto> read_discount_dto(const Json& value) {
    const RecordFields fields = TRY(RecordFields::object(value, "DiscountDto"));
    DiscountDto dto;
    dto.kind = TRY(fields.required("kind", read_string));
    dto.value = TRY(fields.required("value", read_int64));
    return dto;
}

RecordRead<RequestLineDto> read_request_line_dto(const Json& value) {
    const RecordFields fields = TRY(RecordFields::object(value, "RequestLineDto"));
    RequestLineDto dto;
    dto.product_id = TRY(fields.required("productId", read_string));
    dto.quantity_milli = TRY(fields.required("quantityMilli", read_int64));
    // An absent or null "discount" leaves the optional empty, and the line then carries no
    // discount.
    dto.discount = TRY(fields.optional("discount", read_discount_dto));
    return dto;
}

RecordRead<std::vector<RequestLineDto>> read_request_lines(const Json& value) {
    return read_list(value, read_request_line_dto);
}

RecordRead<PaymentDto> read_payment_dto(const Json& value) {
    const RecordFields fields = TRY(RecordFields::object(value, "PaymentDto"));
    PaymentDto dto;
    dto.method = TRY(fields.required("method", read_string));
    dto.amount = TRY(fields.required("amount", read_int64));
    dto.reference = TRY(fields.optional("reference", read_string));
    return dto;
}

// "lines" is read before "payments", so when both are malformed the lines error is the one
// reported.
RecordRead<SaleRequestDto> read_sale_request_dto(const Json& value) {
    const RecordFields fields = TRY(RecordFields::object(value, "SaleRequestDto"));
    SaleRequestDto dto;
    dto.lines = TRY(fields.required("lines", read_request_lines));
    dto.payments = TRY(fields.required("payments", read_payments));
    dto.customer_id = TRY(fields.optional("customerId", read_string));
    return dto;
}

// Takes the lines by value so each product id can be moved into its cart line. A line without a
// discount becomes kind amount with value 0. For example {"kind":"percent","value":10} gives
// percent 10, and no discount gives amount 0.
Result<std::vector<CartLine>> parse_discounts(std::vector<RequestLineDto> lines) {
    std::vector<CartLine> cart;
    cart.reserve(lines.size());
    for (auto& line : lines) {
        CartLine cart_line{std::move(line.product_id), line.quantity_milli, DiscountKind::amount, 0};
        if (line.discount) {
            // The match is exact and case-sensitive: "Percent" or " amount" falls to the refusal
            // below.
            if (line.discount->kind == "amount") {
                cart_line.discount_kind = DiscountKind::amount;
            } else if (line.discount->kind == "percent") {
                cart_line.discount_kind = DiscountKind::percent;
            } else {
                // One bad line refuses the whole cart; lines already converted are dropped with
                // it.
                return std::unexpected(AppError::validation("El tipo de descuento no es válido."));
            }
            // The value is copied unchecked; its range is left to the pricing that follows.
            cart_line.discount_value = line.discount->value;
        }
        cart.push_back(std::move(cart_line));
    }
    return cart;
}

Result<std::vector<PaymentInput>> parse_payment_methods(std::vector<PaymentDto> payments) {
    std::vector<PaymentInput> inputs;
    inputs.reserve(payments.size());
    for (auto& payment : payments) {
        // The first unknown method refuses the whole list; amounts are not looked at here.
        const auto method = payment_method_from_text(payment.method);
        if (!method) return std::unexpected(AppError::validation("El medio de pago no es válido."));
        inputs.push_back(PaymentInput{std::move(payment.reference), payment.amount, *method});
    }
    return inputs;
}

// Lines stay in input order, so the page's line order matches the quote's.
Json quote_lines_to_dto(std::vector<PricedLine> lines) {
    Json json = Json::array();
    for (const auto& line : lines) json.push_back(sale_line_to_dto(line));
    return json;
}

Json sale_quote_to_dto(SaleQuote quote) {
    Json json = Json::object();
    json["lines"] = quote_lines_to_dto(std::move(quote.lines));
    json["gross"] = quote.gross;
    json["discountTotal"] = quote.discount_total;
    json["taxTotal"] = quote.tax_total;
    json["total"] = quote.total;
    return json;
}

// Takes the sale by value so its id, receipt number and lines can be moved into the JSON.
Json sale_to_dto(Sale sale) {
    Json json = Json::object();
    json["id"] = std::move(sale.id);
    json["receiptNo"] = std::move(sale.receipt_no);
    json["createdAt"] = sale.created_at;
    json["userId"] = sale.user_id;
    json["customerId"] = json_or_null(sale.customer_id);
    json["lines"] = quote_lines_to_dto(std::move(sale.lines));
    json["gross"] = sale.gross;
    json["discountTotal"] = sale.discount_total;
    json["taxTotal"] = sale.tax_total;
    json["total"] = sale.total;
    // The sale's paid amount goes out under "tendered".
    json["tendered"] = sale.paid;
    json["change"] = sale.change_given;
    json["payments"] = Json::array();
    for (const auto& payment : sale.payments) json["payments"].push_back(sale_payment_to_dto(payment));
    // Json(nullptr) gives both branches the same type, so a sale that was never voided shows
    // "voided": null.
    json["voided"] = sale.voided ? sale_void_to_dto(*sale.voided) : Json(nullptr);
    return json;
}

Json sale_summaries_to_dto(const std::vector<SaleSummary>& sales) {
    Json json = Json::array();
    for (const auto& sale : sales) {
        Json row = Json::object();
        row["id"] = sale.id;
        row["receiptNo"] = sale.receipt_no;
        row["createdAt"] = sale.created_at;
        row["userId"] = sale.user_id;
        row["total"] = sale.total;
        row["lineCount"] = sale.line_count;
        // In the summary "voided" is a flag, while the detail from sale_to_dto holds a whole
        // object or null.
        row["voided"] = sale.voided;
        json.push_back(std::move(row));
    }
    return json;
}

}  // namespace tarvel
