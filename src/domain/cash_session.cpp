#include "domain/cash_session.hpp"

#include <array>
#include <utility>

namespace tarvel {

namespace {

constexpr std::array<std::pair<CashMovementKind, std::string_view>, 3> KIND_TEXTS = {{
    {CashMovementKind::in, "in"},
    {CashMovementKind::out, "out"},
    {CashMovementKind::void_refund, "void_refund"},
}};

}  // namespace

std::string_view cash_movement_kind_text(CashMovementKind kind) {
    for (const auto& [candidate, text] : KIND_TEXTS) {
        if (candidate == kind) return text;
    }
    return {};
}

std::optional<CashMovementKind> cash_movement_kind_from_text(std::string_view text) {
    for (const auto& [kind, candidate] : KIND_TEXTS) {
        if (candidate == text) return kind;
    }
    return std::nullopt;
}

Money expected_cash(const CashSummary& summary) {
    return summary.opening_float + summary.cash_sales + summary.cash_in + summary.credit_collected_cash -
           summary.cash_out - summary.void_refunds;
}

Money total_sales(const CashSummary& summary) {
    return summary.cash_sales + summary.transfer_sales + summary.card_sales + summary.credit_sales;
}

}  // namespace tarvel
