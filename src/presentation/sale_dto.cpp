#include "presentation/sale_dto.hpp"

namespace tarvel {

namespace {

Json optional_text_json(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

// The object of a record, refused when it is no object. A key given twice is refused for every record
// by the command layer before any reader runs.
RecordRead<const Json*> record_object(const Json& value, std::string_view record) {
    if (!value.is_object())
        return std::unexpected(invalid_type_detail(value, "struct " + std::string(record)));
    return &value;
}

template <class Reader>
auto required_field(const Json& object, std::string_view key, Reader reader) -> decltype(reader(object)) {
    const auto found = object.find(key);
    if (found == object.end()) return std::unexpected("missing field `" + std::string(key) + "`");
    return reader(*found);
}

// Absent and null are both none.
template <class Reader>
auto optional_field(const Json& object, std::string_view key, Reader reader)
    -> RecordRead<std::optional<typename decltype(reader(object))::value_type>> {
    using Value = typename decltype(reader(object))::value_type;
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::optional<Value>{};
    return std::optional<Value>(TRY(reader(*found)));
}

template <class T>
RecordRead<std::vector<T>> read_list(const Json& value, RecordRead<T> (*reader)(const Json&)) {
    if (!value.is_array()) return std::unexpected(invalid_type_detail(value, "a sequence"));
    std::vector<T> items;
    items.reserve(value.size());
    for (const auto& item : value) items.push_back(TRY(reader(item)));
    return items;
}

RecordRead<std::vector<PaymentDto>> read_payments(const Json& value) {
    return read_list(value, read_payment_dto);
}

Json sale_line_to_dto(const PricedLine& line) {
    Json json = Json::object();
    json["lineNo"] = line.line_no;
    json["productId"] = line.product_id;
    json["sku"] = optional_text_json(line.sku);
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

Json sale_payment_to_dto(const SalePayment& payment) {
    Json json = Json::object();
    json["method"] = payment_method_text(payment.method);
    json["amount"] = payment.amount;
    json["tendered"] = payment.tendered;
    json["change"] = payment.change_given;
    json["reference"] = optional_text_json(payment.reference);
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

RecordRead<DiscountDto> read_discount_dto(const Json& value) {
    const Json& object = *TRY(record_object(value, "DiscountDto"));
    DiscountDto dto;
    dto.kind = TRY(required_field(object, "kind", read_string));
    dto.value = TRY(required_field(object, "value", read_int64));
    return dto;
}

RecordRead<RequestLineDto> read_request_line_dto(const Json& value) {
    const Json& object = *TRY(record_object(value, "RequestLineDto"));
    RequestLineDto dto;
    dto.product_id = TRY(required_field(object, "productId", read_string));
    dto.quantity_milli = TRY(required_field(object, "quantityMilli", read_int64));
    dto.discount = TRY(optional_field(object, "discount", read_discount_dto));
    return dto;
}

RecordRead<std::vector<RequestLineDto>> read_request_lines(const Json& value) {
    return read_list(value, read_request_line_dto);
}

RecordRead<PaymentDto> read_payment_dto(const Json& value) {
    const Json& object = *TRY(record_object(value, "PaymentDto"));
    PaymentDto dto;
    dto.method = TRY(required_field(object, "method", read_string));
    dto.amount = TRY(required_field(object, "amount", read_int64));
    dto.reference = TRY(optional_field(object, "reference", read_string));
    return dto;
}

RecordRead<SaleRequestDto> read_sale_request_dto(const Json& value) {
    const Json& object = *TRY(record_object(value, "SaleRequestDto"));
    SaleRequestDto dto;
    dto.lines = TRY(required_field(object, "lines", read_request_lines));
    dto.payments = TRY(required_field(object, "payments", read_payments));
    dto.customer_id = TRY(optional_field(object, "customerId", read_string));
    return dto;
}

Result<std::vector<CartLine>> parse_discounts(std::vector<RequestLineDto> lines) {
    std::vector<CartLine> cart;
    cart.reserve(lines.size());
    for (auto& line : lines) {
        CartLine cart_line{std::move(line.product_id), line.quantity_milli, DiscountKind::amount, 0};
        if (line.discount) {
            if (line.discount->kind == "amount") {
                cart_line.discount_kind = DiscountKind::amount;
            } else if (line.discount->kind == "percent") {
                cart_line.discount_kind = DiscountKind::percent;
            } else {
                return std::unexpected(AppError::validation("El tipo de descuento no es válido."));
            }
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
        const auto method = payment_method_from_text(payment.method);
        if (!method) return std::unexpected(AppError::validation("El medio de pago no es válido."));
        inputs.push_back(PaymentInput{std::move(payment.reference), payment.amount, *method});
    }
    return inputs;
}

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

Json sale_to_dto(Sale sale) {
    Json json = Json::object();
    json["id"] = std::move(sale.id);
    json["receiptNo"] = std::move(sale.receipt_no);
    json["createdAt"] = sale.created_at;
    json["userId"] = sale.user_id;
    json["customerId"] = optional_text_json(sale.customer_id);
    json["lines"] = quote_lines_to_dto(std::move(sale.lines));
    json["gross"] = sale.gross;
    json["discountTotal"] = sale.discount_total;
    json["taxTotal"] = sale.tax_total;
    json["total"] = sale.total;
    json["tendered"] = sale.paid;
    json["change"] = sale.change_given;
    json["payments"] = Json::array();
    for (const auto& payment : sale.payments) json["payments"].push_back(sale_payment_to_dto(payment));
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
        row["voided"] = sale.voided;
        json.push_back(std::move(row));
    }
    return json;
}

}  // namespace tarvel
