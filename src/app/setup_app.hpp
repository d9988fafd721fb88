#pragma once

#include "domain/result.hpp"
#include "presentation/state_registry.hpp"

namespace tarvel {

// The start-up hook: reads the configuration, builds every service once, starts the background loops
// and registers the managed states. Its error ends start-up with the error's user message.
Result<void> setup_app(bool updater_configured, StateRegistry& states);

}  // namespace tarvel
