/*
 * Declares the list that registers the connection_info command.
 */
#pragma once

#include "presentation/command.hpp"

namespace tarvel {

CommandList connection_commands();

}  // namespace tarvel
