#pragma once

#include "application/ports/printer_port.hpp"

namespace tarvel {

// The printers of the CUPS server the environment names (CUPS_SERVER, client.conf, else the local
// scheduler). Keeps nothing between calls: each call opens its own connection and closes it.
class CupsPrinter : public PrinterPort {
  public:
    Result<std::vector<std::string>> list_printers() override;
    std::optional<std::string> default_printer() override;
    Result<void> print_raw(std::string_view printer_name, std::string_view document_name,
                           const Bytes& bytes) override;
};

}  // namespace tarvel
