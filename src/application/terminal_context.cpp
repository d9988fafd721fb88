/*
 * Decides whether a user may work on this terminal. Super admins and users without a business are
 * refused. A bound terminal must match the user's business, and that business must not be
 * deactivated. An unbound terminal is bound to the user's business, after the cloud copy of that
 * business is checked and saved locally when a cloud repository is present.
 */
#include "application/terminal_context.hpp"

namespace tarvel {

Result<void> ensure_business_active(BusinessRepository& businesses) {
    const auto business = TRY(businesses.get_business());
    if (business && !business->active) {
        return std::unexpected(
            AppError::validation("El negocio está desactivado. Consulta con quien administra el sistema."));
    }
    return {};
}

Result<void> TerminalContext::ensure_user_business(const User& user) const {
    // Super admins are refused before the terminal row is read or made.
    if (user.role == Role::SuperAdmin) return std::unexpected(AppError::web_only());
    if (!user.business_id) {
        return std::unexpected(AppError::validation(
            "Este usuario no tiene un negocio asignado. Consulta con quien administra el sistema."));
    }
    const EntityId& business_id = *user.business_id;

    // The row is made again with this terminal's id should it have gone missing.
    const Terminal terminal = TRY(terminals->ensure_terminal(terminal_id, clock->now_ms()));
    if (terminal.business_id) {
        if (*terminal.business_id != business_id) return std::unexpected(AppError::other_business());
        return ensure_business_active(*businesses);
    }

    if (cloud_businesses) {
        const auto business = TRY(cloud_businesses->get_cloud_business(business_id));
        if (!business) return std::unexpected(AppError::validation("No se encontró el negocio de este usuario."));
        if (!business->active) {
            return std::unexpected(AppError::validation("El negocio de este usuario está desactivado."));
        }
        TRY_VOID(businesses->save_business(*business, clock->now_ms()));
    }
    // Another sign-in may have bound the terminal since it was read; the first binding stands.
    const auto bound_to = TRY(terminals->assign_business(business_id, clock->now_ms()));
    // Only a binding to a different business is refused; an empty answer is let through.
    if (bound_to && *bound_to != business_id) return std::unexpected(AppError::other_business());
    return {};
}

Result<bool> TerminalContext::binding_reads_the_cloud() const {
    // Without the cloud repository the answer is false, and the terminal row is not touched.
    if (!cloud_businesses) return false;
    const Terminal terminal = TRY(terminals->ensure_terminal(terminal_id, clock->now_ms()));
    return !terminal.business_id.has_value();
}

}  // namespace tarvel
