#pragma once

#include "presentation/command.hpp"

namespace tarvel {

// cash_status, cash_open, cash_add_movement, cash_close.
CommandList cash_commands();

}  // namespace tarvel
