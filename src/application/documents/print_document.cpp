/*
 * Sends rows to a thermal printer as one raw ESC/POS job, once a printer name has been settled.
 */
#include "application/documents/print_document.hpp"

#include <string>

#include "application/documents/escpos_stream.hpp"

namespace tarvel {

Result<void> print_document(PrinterPort& printer, const TerminalSettings& settings, const DocumentLines& rows,
                            std::string_view job_name) {
    if (settings.paper == PaperFormat::pdf) {
        return std::unexpected(
            AppError::validation("El formato del comprobante es PDF. Usa «Guardar PDF» o elige una impresora "
                                 "térmica en Ajustes."));
    }
    std::string printer_name;
    if (settings.printer_name) {
        printer_name = *settings.printer_name;
    } else if (auto default_name = TRY(printer.default_printer())) {
        printer_name = std::move(*default_name);
    } else {
        return std::unexpected(
            AppError::validation("No hay impresora predeterminada. Elige una en Ajustes → Comprobante."));
    }
    // The job's bytes are built only once a printer name is known.
    return printer.print_raw(printer_name, job_name, escpos_stream(rows));
}

}  // namespace tarvel
