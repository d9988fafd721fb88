#pragma once

#include "presentation/command.hpp"

namespace tarvel {

// receipt_preview, receipt_print, receipt_pdf, receipt_printers.
CommandList receipt_commands();

}  // namespace tarvel
