#pragma once

#include <optional>
#include <string_view>

#include "domain/enum_texts.hpp"

namespace tarvel {

// How a sale or an account payment is paid; "credit" puts it on the customer's account.
enum class PaymentMethod { Cash, Transfer, Card, Credit };

inline constexpr EnumTexts<PaymentMethod, 4> PAYMENT_METHOD_TEXTS = {{
    {PaymentMethod::Cash, "cash"},
    {PaymentMethod::Transfer, "transfer"},
    {PaymentMethod::Card, "card"},
    {PaymentMethod::Credit, "credit"},
}};

// "cash", "transfer", "card" or "credit".
std::string_view payment_method_text(PaymentMethod method);
// The Spanish word the documents and exports show: "Efectivo", "Transferencia", "Tarjeta" or "Fiado".
std::string_view payment_method_label(PaymentMethod method);
// Exactly one of the four texts, lower case and untrimmed; any other text is none.
std::optional<PaymentMethod> payment_method_from_text(std::string_view text);

}  // namespace tarvel
