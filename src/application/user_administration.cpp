/*
 * Turns an administrator's role text into a Role before handing the draft or change to
 * WebUserAdmin, so a rejected role never reaches the web API. Names, display names and passwords
 * pass through as typed.
 */
#include "application/user_administration.hpp"

namespace tarvel {

Result<Role> assignable_role(std::string_view text) {
    if (text == "admin") return Role::Admin;
    if (text == "cashier") return Role::Cashier;
    // Kept apart from the fallback so that asking for a super_admin reads as Forbidden, not as a
    // wrong choice.
    if (text == "super_admin") return std::unexpected(AppError::forbidden());
    return std::unexpected(AppError::validation("Elige administrador o cajero."));
}

Result<User> create_web_user_from(WebUserAdmin& users, std::int64_t acting_user, const UserDraft& draft) {
    const Role role = TRY(assignable_role(draft.role));
    return users.create_web_user(acting_user,
                                 NewWebUser{draft.username, draft.display_name, draft.password, role});
}

Result<void> change_web_user(WebUserAdmin& users, std::int64_t acting_user, const UserChange& change) {
    const Role role = TRY(assignable_role(change.role));
    return users.update_web_user(acting_user, change.id, change.display_name, role);
}

}  // namespace tarvel
