#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "application/cash_state.hpp"
#include "domain/result.hpp"
#include "domain/user.hpp"

namespace tarvel {

inline constexpr std::size_t MAX_CASH_REASON_CHARACTERS = 120;
inline constexpr std::size_t MAX_CASH_NOTES_CHARACTERS = 300;

// The open session of the terminal with what the drawer screen shows of it.
struct CashStatus {
    CashSession session;
    CashSummary summary;
    std::vector<CashMovement> movements;  // oldest first
};

// "Abre la caja primero."
AppError cash_not_open_error();

// The terminal's open session when the given user opened it: a session belongs to its opener.
Result<CashSession> require_own_open_session(const CashState& state, std::int64_t user_id);

// None when the terminal has no open session.
Result<std::optional<CashStatus>> load_cash_status(const CashState& state);

// The bodies of the drawer commands after the permission check, each with its checks in their fixed order;
// the user is the one that check answered. Once an opening or a movement is committed it is answered as
// made: with the drawer as read after it (none when it was closed meanwhile from another page), or, when
// that read fails, with the drawer as known before it with the change applied.
Result<std::optional<CashStatus>> open_cash_drawer(const CashState& state, const User& user,
                                                   Money opening_float);
Result<std::optional<CashStatus>> add_cash_drawer_movement(const CashState& state, const User& user,
                                                           const std::string& kind, Money amount,
                                                           const std::string& reason);
Result<CashSession> close_cash_drawer(const CashState& state, const User& user, Money counted,
                                      const std::optional<std::string>& notes);

}  // namespace tarvel
