#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/enum_texts.hpp"
#include "domain/money.hpp"

namespace tarvel {

// What a close freezes of a session. Times are milliseconds since 1970 UTC.
struct CashClosing {
    std::int64_t closed_by = 0;
    std::int64_t closed_at = 0;
    Money expected_cash = 0;
    Money counted_cash = 0;
    std::optional<std::string> notes;

    bool operator==(const CashClosing&) const = default;
};

// One drawer session of a terminal, from its opening float to its close.
struct CashSession {
    std::string id;
    std::int64_t opened_by = 0;
    std::int64_t opened_at = 0;
    Money opening_float = 0;
    std::optional<CashClosing> closing;  // none while the session is open

    bool operator==(const CashSession&) const = default;
};

// void_refund is written only by the void of a sale; users enter in and out.
enum class CashMovementKind { in, out, void_refund };

inline constexpr EnumTexts<CashMovementKind, 3> CASH_MOVEMENT_KIND_TEXTS = {{
    {CashMovementKind::in, "in"},
    {CashMovementKind::out, "out"},
    {CashMovementKind::void_refund, "void_refund"},
}};

// "in", "out" or "void_refund".
std::string_view cash_movement_kind_text(CashMovementKind kind);
// Exactly one of the three texts, case-sensitive and untrimmed; any other text is none.
std::optional<CashMovementKind> cash_movement_kind_from_text(std::string_view text);

struct CashMovement {
    std::string id;
    std::string session_id;
    CashMovementKind kind = CashMovementKind::in;
    Money amount = 0;  // always above 0
    std::string reason;
    std::int64_t user_id = 0;
    std::int64_t created_at = 0;

    bool operator==(const CashMovement&) const = default;
};

// The figures of one session, recomputed from the tables whenever asked for; voided sales are left out.
struct CashSummary {
    Money opening_float = 0;
    std::int64_t sales_count = 0;
    Money cash_sales = 0;  // the cash part of the totals, change already taken off
    Money transfer_sales = 0;
    Money card_sales = 0;
    Money credit_sales = 0;
    Money cash_in = 0;
    Money cash_out = 0;
    Money void_refunds = 0;
    Money credit_collected_cash = 0;   // account payments received in cash, as a positive sum
    Money credit_collected_other = 0;  // the same by any other method

    bool operator==(const CashSummary&) const = default;
};

// What the drawer should hold: only cash counts, so transfer, card and credit sales and account payments
// by other methods stay out of it.
Money expected_cash(const CashSummary& summary);

// All four sale methods together.
Money total_sales(const CashSummary& summary);

}  // namespace tarvel
