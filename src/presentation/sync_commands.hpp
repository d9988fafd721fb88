/*
 * Declares the list holding the sync_status and sync_pull_now commands.
 */
#pragma once

#include "presentation/command.hpp"

namespace tarvel {

CommandList sync_commands();

}  // namespace tarvel
