#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "application/ports/printer_port.hpp"
#include "infrastructure/printer/cups_connection.hpp"
#include "infrastructure/printer/printing_system_silence.hpp"

namespace tarvel {

// How long the printing system may keep a call, and how long its silence is remembered.
struct PrintingSystemLimits {
    // A listing, the default printer's name or a whole print ends within this, however the system behaves.
    std::chrono::milliseconds answer_limit = std::chrono::seconds(10);
    // After a call found the system silent, the calls within this time fail at once instead of waiting too,
    // but for one at a time that tries the system.
    std::chrono::milliseconds silence_memory = std::chrono::seconds(10);
    // A print whose release went unanswered asks for its job's state on a new connection, within this
    // past the moment it gave up on the answer.
    std::chrono::milliseconds state_limit = std::chrono::seconds(3);
};

// The printers of the CUPS server the environment names (CUPS_SERVER, client.conf, else the local
// scheduler). Each call opens its own connection and closes it; between calls only the system's recent
// silence and the jobs still to cancel are kept. A failure is reported after the failed step with its
// cause in Spanish. A print succeeds only once the system has confirmed its whole document and taken its
// release; any job of a print reported failed is held, never printed, and cancelled as soon as the system
// answers. A release whose answer is lost may still have been taken: the job's state decides, and when it
// cannot be read the print is reported as one that may have come out, and its job is left alone.
class CupsPrinter : public PrinterPort {
  public:
    explicit CupsPrinter(PrintingSystemLimits limits = {});

    Result<std::vector<std::string>> list_printers() override;
    Result<std::optional<std::string>> default_printer() override;
    Result<void> print_raw(std::string_view printer_name, std::string_view document_name,
                           const Bytes& bytes) override;

  private:
    class Call;
    struct HeldJob {
        std::string printer;
        int id;
    };

    // A call's connection, once the jobs left to cancel are cancelled on it; the error of `step` when the
    // system was found silent a moment ago or cannot be reached.
    Result<std::unique_ptr<Call>> connect(std::string_view step);
    // The failure of a step: the system's silence when the call ran out of time, else its cause.
    AppError step_failed(std::string_view step, Call& call);
    // Cancels the job of a failed print now, or when the system next answers.
    void give_up(Call& call, HeldJob job);
    // The outcome of a print whose release the system did not answer, from its job's state.
    Result<void> settle_unanswered_release(Call& call, HeldJob job);
    void cancel_jobs_given_up(Call& call);

    const PrintingSystemLimits limits_;
    PrintingSystemSilence silence_;
    std::mutex given_up_mutex_;
    std::vector<HeldJob> given_up_;
};

}  // namespace tarvel
