#pragma once

#include "presentation/command.hpp"

namespace tarvel {

// business_get, business_save_settings.
CommandList business_commands();

}  // namespace tarvel
