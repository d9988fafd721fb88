#include "application/cash_drawer.hpp"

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
    CashSummary summary = TRY(state.repository->cash_session_summary(session->id));
    auto movements = TRY(state.repository->list_cash_movements(session->id));
    return std::optional<CashStatus>(CashStatus{std::move(*session), summary, std::move(movements)});
}

Result<CashStatus> open_cash_drawer(const CashState& state, const User& user, Money opening_float) {
    if (!within_amount_range(opening_float, 0)) {
        return std::unexpected(AppError::validation("La base de la caja no es válida."));
    }
    const EpochMillis now = state.clock->now_ms();
    // The repository checks for an open session inside its own transaction; looking first would race.
    const CashSession session =
        TRY(state.repository->open_cash_session(state.terminal_id, user.id, opening_float, now));
    state.audit->record_audit(user.id, "cash.opened", "cash_session", session.id,
                              format_money(opening_float));
    auto status = TRY(load_cash_status(state));
    if (!status) return std::unexpected(AppError::internal("la caja recién abierta no aparece"));
    return std::move(*status);
}

Result<CashStatus> add_cash_drawer_movement(const CashState& state, const User& user,
                                            const std::string& kind_text, Money amount,
                                            const std::string& reason) {
    const auto kind = cash_movement_kind_from_text(kind_text);
    if (!kind) return std::unexpected(AppError::validation("Elige si es un ingreso o un egreso."));
    TRY(require_own_open_session(state, user.id));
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

    const EpochMillis now = state.clock->now_ms();
    const CashMovement movement =
        TRY(state.repository->add_cash_movement(state.terminal_id, *kind, amount, trimmed, user.id, now));
    const std::string action = *kind == CashMovementKind::in ? "cash.income" : "cash.expense";
    state.audit->record_audit(user.id, action, "cash_movement", movement.id,
                              format_money(amount) + " \u00b7 " + trimmed);
    auto status = TRY(load_cash_status(state));
    if (!status) return std::unexpected(cash_not_open_error());
    return std::move(*status);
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
