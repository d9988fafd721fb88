#pragma once

#include "presentation/command.hpp"

namespace tarvel {

// sale_quote, sale_complete, sale_get, sale_list_current, sale_history, sale_void.
CommandList sale_commands();

}  // namespace tarvel
