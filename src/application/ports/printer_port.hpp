#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/result.hpp"

namespace tarvel {

using Bytes = std::vector<std::uint8_t>;

// The printers of this computer, as the print system knows them. Every failure is a Validation whose
// text names the step that failed followed by ": " and its cause in Spanish.
class PrinterPort {
  public:
    virtual ~PrinterPort() = default;

    // The names sorted by their Unicode lower case (code point order); names that differ only in case
    // keep the print system's order. Empty when there are none.
    virtual Result<std::vector<std::string>> list_printers() = 0;
    // None when the print system answers that no default printer is set; an error when it cannot be asked
    // or does not answer, which is no answer about the default at all.
    virtual Result<std::optional<std::string>> default_printer() = 0;
    // Sends the bytes unchanged, as one raw job named `document_name`, to the printer of that name; succeeds
    // only once the print system has confirmed the whole job. When the system may have taken the job but
    // cannot be asked whether it did, the failure's text says it may have printed, so nobody reprints
    // blindly.
    virtual Result<void> print_raw(std::string_view printer_name, std::string_view document_name,
                                   const Bytes& bytes) = 0;
};

}  // namespace tarvel
