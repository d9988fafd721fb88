#include "domain/payment_method.hpp"

#include <array>
#include <utility>

namespace tarvel {

namespace {

constexpr std::array<std::pair<PaymentMethod, std::string_view>, 4> METHOD_TEXTS = {{
    {PaymentMethod::Cash, "cash"},
    {PaymentMethod::Transfer, "transfer"},
    {PaymentMethod::Card, "card"},
    {PaymentMethod::Credit, "credit"},
}};

}  // namespace

std::string_view payment_method_text(PaymentMethod method) {
    for (const auto& [candidate, text] : METHOD_TEXTS) {
        if (candidate == method) return text;
    }
    return {};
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
    return "";
}

std::optional<PaymentMethod> payment_method_from_text(std::string_view text) {
    for (const auto& [method, candidate] : METHOD_TEXTS) {
        if (candidate == text) return method;
    }
    return std::nullopt;
}

}  // namespace tarvel
