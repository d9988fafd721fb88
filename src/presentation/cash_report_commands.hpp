#pragma once

#include "presentation/command.hpp"

namespace tarvel {

// cash_report_preview, cash_report_print, cash_report_pdf.
CommandList cash_report_commands();

}  // namespace tarvel
