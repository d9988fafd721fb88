#pragma once

#include <memory>

#include "application/audit_log.hpp"
#include "application/ports/business_repository.hpp"
#include "application/ports/clock.hpp"
#include "application/ports/terminal_settings_repository.hpp"

namespace tarvel {

// What the business commands reach: the business record, this terminal's document settings, the audit
// writer and the time. Built once at start-up.
struct BusinessState {
    std::shared_ptr<BusinessRepository> businesses;
    std::shared_ptr<TerminalSettingsRepository> settings;
    std::shared_ptr<AuditLog> audit;
    std::shared_ptr<Clock> clock;
};

}  // namespace tarvel
