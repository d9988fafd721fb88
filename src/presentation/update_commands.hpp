/*
 * Declares update_status, update_check_now and update_install as one command list.
 */
#pragma once

#include "presentation/command.hpp"

namespace tarvel {

CommandList update_commands();

}  // namespace tarvel
