#pragma once

#include "presentation/command.hpp"

namespace tarvel {

// statement_preview, statement_print, statement_pdf.
CommandList statement_commands();

}  // namespace tarvel
