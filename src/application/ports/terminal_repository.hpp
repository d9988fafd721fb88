#pragma once

#include <optional>
#include <string>

#include "application/ports/clock.hpp"
#include "application/ports/id_generator.hpp"
#include "domain/result.hpp"

namespace tarvel {

// This installation: its id (also the device id the web API sees) and the business it is bound to.
struct Terminal {
    EntityId terminal_id;
    std::optional<EntityId> business_id;  // absent until a sign-in or registration binds it

    bool operator==(const Terminal&) const = default;
};

class TerminalRepository {
public:
    virtual ~TerminalRepository() = default;

    // The terminal row, made with new_terminal_id when there is none; an existing id always wins.
    virtual Result<Terminal> ensure_terminal(const EntityId& new_terminal_id, EpochMillis now) = 0;

    // Binds the terminal to business_id only while it is still unbound, so that of two sign-ins binding
    // at once the first stands, and stamps the binding on the audit and settings rows that lack a
    // business. Answers the binding the terminal has afterwards: business_id when this call bound it or
    // it was already bound to it, another id when it was bound to another business first (the caller
    // then refuses the sign-in), none when there is no terminal row.
    virtual Result<std::optional<EntityId>> assign_business(const EntityId& business_id, EpochMillis now) = 0;
};

}  // namespace tarvel
