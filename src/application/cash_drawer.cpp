#include "application/cash_drawer.hpp"

#include "domain/log.hpp"
#include "domain/unicode_text.hpp"

namespace tarvel {

namespace {

bool within_amount_range(Money amount, Money lowest) {
    return amount >= lowest && amount <= kMaxAmount;
}

// A text at most `limit` characters long after trimming; the message is the caller's.
std::string too_long(std::string_view sentence_start, std::size_t limit) {
    return std::string(sentence_start) + " pasar de " + std::to_string(limit) + " caracteres.";
}

// What the drawer screen shows of a session.
Result<CashStatus> status_of(const CashState& state, CashSession session) {
    CashSummary summary = TRY(state.repository->cash_session_summary(session.id));
    auto movements = TRY(state.repository->list_cash_movements(session.id));
    return CashStatus{std::move(session), summary, std::move(movements)};
}

// The drawer after a change that was committed. A read that fails now must not tell the change as failed:
// the cashier would make it again, and the drawer would count it twice. `made` is the drawer as known
// before the change with the change applied; the page reads the drawer again after the answer anyway.
std::optional<CashStatus> status_after_change(const CashState& state, CashStatus made) {
    auto read = load_cash_status(state);
    if (read) return std::move(*read);
    log_line("no se pudo leer la caja después de un cambio hecho: " + read.error().debug_string());
    return made;
}

}  // namespace

AppError cash_not_open_error() {
    return AppError::validation("Abre la caja primero.");
}

Result<CashSession> require_own_open_session(const CashState& state, std::int64_t user_id) {
    auto session = TRY(state.repository->find_open_session(state.terminal_id));
    if (!session) return std::unexpected(cash_not_open_error());
    if (session->opened_by != user_id)
        return std::unexpected(AppError::validation("Esta caja la abrió otra persona."));
    return std::move(*session);
}

Result<std::optional<CashStatus>> load_cash_status(const CashState& state) {
    auto session = TRY(state.repository->find_open_session(state.terminal_id));
    if (!session) return std::optional<CashStatus>{};
    return std::optional<CashStatus>(TRY(status_of(state, std::move(*session))));
}

Result<std::optional<CashStatus>> open_cash_drawer(const CashState& state, const User& user,
                                                   Money opening_float) {
    if (!within_amount_range(opening_float, 0)) {
        return std::unexpected(AppError::validation("La base de la caja no es válida."));
    }
    const EpochMillis now = state.clock->now_ms();
    // The repository checks for an open session inside its own transaction; looking first would race.
    const CashSession session =
        TRY(state.repository->open_cash_session(state.terminal_id, user.id, opening_float, now));
    state.audit->record_audit(user.id, "cash.opened", "cash_session", session.id,
                              format_money(opening_float));
    // A new drawer holds its float and nothing else yet.
    return status_after_change(state,
                               CashStatus{session, CashSummary{.opening_float = session.opening_float}, {}});
}

Result<std::optional<CashStatus>> add_cash_drawer_movement(const CashState& state, const User& user,
                                                           const std::string& kind_text, Money amount,
                                                           const std::string& reason) {
    const auto kind = cash_movement_kind_from_text(kind_text);
    if (!kind) return std::unexpected(AppError::validation("Elige si es un ingreso o un egreso."));
    CashSession session = TRY(require_own_open_session(state, user.id));
    if (*kind == CashMovementKind::void_refund) {
        return std::unexpected(
            AppError::validation("Ese movimiento lo registra el sistema al anular una venta."));
    }
    if (!within_amount_range(amount, 1))
        return std::unexpected(AppError::validation("El monto no es válido."));
    const std::string trimmed = trim_white_space(reason);
    if (trimmed.empty()) return std::unexpected(AppError::validation("Escribe el motivo."));
    if (char_count(trimmed) > MAX_CASH_REASON_CHARACTERS) {
        return std::unexpected(
            AppError::validation(too_long("El motivo no puede", MAX_CASH_REASON_CHARACTERS)));
    }

    // Read before the write, to answer with should the drawer not be read after it.
    CashStatus made = TRY(status_of(state, std::move(session)));
    const EpochMillis now = state.clock->now_ms();
    const CashMovement movement =
        TRY(state.repository->add_cash_movement(state.terminal_id, *kind, amount, trimmed, user.id, now));
    const std::string action = *kind == CashMovementKind::in ? "cash.income" : "cash.expense";
    state.audit->record_audit(user.id, action, "cash_movement", movement.id,
                              format_money(amount) + " \u00b7 " + trimmed);
    (*kind == CashMovementKind::in ? made.summary.cash_in : made.summary.cash_out) += amount;
    made.movements.push_back(movement);
    return status_after_change(state, std::move(made));
}

Result<CashSession> close_cash_drawer(const CashState& state, const User& user, Money counted,
                                      const std::optional<std::string>& notes) {
    const CashSession open = TRY(require_own_open_session(state, user.id));
    if (!within_amount_range(counted, 0)) {
        return std::unexpected(AppError::validation("El efectivo contado no es válido."));
    }
    std::optional<std::string> kept_notes;
    if (notes) {
        kept_notes = trimmed_or_none(*notes);
        if (kept_notes && char_count(*kept_notes) > MAX_CASH_NOTES_CHARACTERS) {
            return std::unexpected(
                AppError::validation(too_long("Las notas no pueden", MAX_CASH_NOTES_CHARACTERS)));
        }
    }

    const EpochMillis now = state.clock->now_ms();
    CashSession closed =
        TRY(state.repository->close_cash_session(open.id, user.id, counted, kept_notes, now));
    if (!closed.closing) return std::unexpected(AppError::internal("la caja cerrada no tiene cierre"));
    const CashClosing& closing = *closed.closing;
    state.audit->record_audit(user.id, "cash.closed", "cash_session", closed.id,
                              "esperado " + format_money(closing.expected_cash) + ", contado " +
                                  format_money(closing.counted_cash) + ", diferencia " +
                                  format_money(closing.counted_cash - closing.expected_cash));
    return closed;
}

}  // namespace tarvel
