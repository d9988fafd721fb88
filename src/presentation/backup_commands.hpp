/*
 * Declares the list that registers backup_status and backup_run_now.
 */
#pragma once

#include "presentation/command.hpp"

namespace tarvel {

CommandList backup_commands();

}  // namespace tarvel
