#pragma once

#include <string_view>

#include "application/ports/printer_port.hpp"
#include "application/ports/terminal_settings_repository.hpp"
#include "domain/document_line.hpp"
#include "domain/result.hpp"

namespace tarvel {

// Prints the rows on the terminal's printer, or on the default printer when the terminal names none,
// as one raw ESC/POS job. A terminal on PDF paper is refused before any printer is asked.
Result<void> print_document(PrinterPort& printer, const TerminalSettings& settings, const DocumentLines& rows,
                            std::string_view job_name);

}  // namespace tarvel
