#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/ports/clock.hpp"
#include "domain/cash_session.hpp"
#include "domain/result.hpp"

namespace tarvel {

// The cash-drawer sessions of the terminal and the cash put into or taken out of them. It stores what it
// is given: bounds, lengths and who may act on a session are the cash commands' concern. The caller
// passes the time; the three writes are each one transaction.
class CashRepository {
  public:
    virtual ~CashRepository() = default;

    virtual Result<std::optional<CashSession>> find_open_session(std::string_view terminal_id) = 0;
    virtual Result<std::optional<CashSession>> get_cash_session(std::string_view session_id) = 0;
    // Newest opened first; sessions of the same millisecond newest-inserted first.
    virtual Result<std::vector<CashSession>> list_recent_sessions(std::string_view terminal_id,
                                                                  std::int64_t limit) = 0;
    // Refuses "Ya hay una caja abierta." when the terminal has an open session.
    virtual Result<CashSession> open_cash_session(std::string_view terminal_id, std::int64_t user_id,
                                                  Money opening_float, EpochMillis now) = 0;
    // Into the terminal's open session of that moment; refuses "Abre la caja primero." without one.
    virtual Result<CashMovement> add_cash_movement(std::string_view terminal_id, CashMovementKind kind,
                                                   Money amount, std::string_view reason,
                                                   std::int64_t user_id, EpochMillis now) = 0;
    // Oldest first (creation time, then id).
    virtual Result<std::vector<CashMovement>> list_cash_movements(std::string_view session_id) = 0;
    // Internal for an id that no session has.
    virtual Result<CashSummary> cash_session_summary(std::string_view session_id) = 0;
    // Stores the expected cash of the summary at that moment beside the count; refuses
    // "Esa caja ya no existe." and "La caja ya está cerrada.".
    virtual Result<CashSession> close_cash_session(std::string_view session_id, std::int64_t user_id,
                                                   Money counted_cash,
                                                   const std::optional<std::string>& notes,
                                                   EpochMillis now) = 0;
};

}  // namespace tarvel
