#pragma once

#include "presentation/command.hpp"

namespace tarvel {

// Every command the program answers, gathered from the command families.
const CommandList& command_table();

}  // namespace tarvel
