#pragma once

#include <memory>
#include <string>

#include "application/ports/business_repository.hpp"
#include "application/ports/clock.hpp"
#include "application/ports/cloud_business_repository.hpp"
#include "application/ports/terminal_repository.hpp"
#include "domain/result.hpp"
#include "domain/user.hpp"

namespace tarvel {

// This terminal as every sign-in path sees it: its id, its binding to a business and the time.
// Built once at start-up and shared.
struct TerminalContext {
    std::string terminal_id;
    std::shared_ptr<TerminalRepository> terminals;
    std::shared_ptr<BusinessRepository> businesses;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<CloudBusinessRepository> cloud_businesses;  // only with the cloud database

    // Whether the user may work on this terminal; an unbound terminal adopts the user's business.
    Result<void> ensure_user_business(const User& user) const;
    // Whether `ensure_user_business` would read the cloud: on a terminal not bound yet, in the cloud mode.
    Result<bool> binding_reads_the_cloud() const;
};

// A stored business that was deactivated may not work; no business record at all is no refusal.
Result<void> ensure_business_active(BusinessRepository& businesses);

}  // namespace tarvel
