/*
 * Maps PaymentMethod values to their stored texts and back through PAYMENT_METHOD_TEXTS, and to
 * their Spanish labels through a switch.
 */
#include "domain/payment_method.hpp"

#include "domain/enum_texts.hpp"

namespace tarvel {

std::string_view payment_method_text(PaymentMethod method) {
    return text_of(PAYMENT_METHOD_TEXTS, method);
}

std::string_view payment_method_label(PaymentMethod method) {
    switch (method) {
        case PaymentMethod::Cash:
            return "Efectivo";
        case PaymentMethod::Transfer:
            return "Transferencia";
        case PaymentMethod::Card:
            return "Tarjeta";
        case PaymentMethod::Credit:
            return "Fiado";
    }
    // A value outside the four enumerators gets an empty label.
    return "";
}

std::optional<PaymentMethod> payment_method_from_text(std::string_view text) {
    return value_of(PAYMENT_METHOD_TEXTS, text);
}

}  // namespace tarvel
