/*
 * Converts Role to and from its ROLE_TEXTS spelling; a role without a text is written as cashier.
 */
#include "domain/role.hpp"

namespace tarvel {

std::string_view role_text(Role role) {
    const std::string_view text = text_of(ROLE_TEXTS, role);
    return text.empty() ? "cashier" : text;
}

std::optional<Role> parse_role(std::string_view text) {
    return value_of(ROLE_TEXTS, text);
}

}  // namespace tarvel
