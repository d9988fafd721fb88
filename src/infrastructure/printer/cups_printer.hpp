#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "application/ports/printer_port.hpp"
#include "infrastructure/printer/cups_connection.hpp"

namespace tarvel {

// How long the printing system may keep a call, and how long its silence is remembered.
struct PrintingSystemLimits {
    // A listing, the default printer's name or a whole print ends within this, however the system behaves.
    std::chrono::milliseconds answer_limit = std::chrono::seconds(10);
    // After a call found the system silent, the calls within this time fail at once instead of waiting too.
    std::chrono::milliseconds silence_memory = std::chrono::seconds(10);
};

// The printers of the CUPS server the environment names (CUPS_SERVER, client.conf, else the local
// scheduler). Each call opens its own connection and closes it; between calls only the system's recent
// silence is kept. A system that does not answer in time is reported as such, after the failed step.
class CupsPrinter : public PrinterPort {
  public:
    explicit CupsPrinter(PrintingSystemLimits limits = {});

    Result<std::vector<std::string>> list_printers() override;
    Result<std::optional<std::string>> default_printer() override;
    Result<void> print_raw(std::string_view printer_name, std::string_view document_name,
                           const Bytes& bytes) override;

  private:
    // A connection for one call; the error of `step` when the system was found silent a moment ago or
    // cannot be reached.
    Result<std::unique_ptr<CupsConnection>> connect(std::string_view step);
    // The failure of a step: the system's silence when the call ran out of time, else the system's words.
    AppError step_failed(std::string_view step, const CupsConnection& connection);
    bool recently_silent();

    const PrintingSystemLimits limits_;
    std::mutex silence_mutex_;
    std::optional<CupsConnection::Clock::time_point> silent_until_;
};

}  // namespace tarvel
