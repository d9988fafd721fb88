#pragma once

#include <cups/cups.h>

#include <optional>
#include <string>
#include <vector>

namespace tarvel {

// The IPP requests of our calls that libcups would otherwise send through a lookup or a wait of its own,
// which no deadline of ours bounds (a lookup retries on libcups' default connection). These go on the
// connection given only; a failure leaves its cause in `cupsLastError`.

// Asks the system for the printer or class of that name, as opening it does.
bool ask_for_printer(http_t* http, const std::string& printer);

// Creates an empty job on that printer, for a document to follow, held until it is released: a job whose
// document the system never confirmed must not print. Its id, or 0 on a failure.
int create_held_job(http_t* http, const std::string& printer, const std::string& title);
// Lets the held job print.
bool release_job(http_t* http, const std::string& printer, int job_id);
// Whether the system answered the cancel, even with "that job is done or gone already".
bool cancel_job(http_t* http, const std::string& printer, int job_id);
// The job's state as the system answers it; none on a failure.
std::optional<ipp_jstate_t> job_state(http_t* http, const std::string& printer, int job_id);

// The names of the system's printers and classes, in its order; none on a failure, or when it knows of
// none (then `cupsLastError` says "not found").
std::optional<std::vector<std::string>> printer_names(http_t* http);

}  // namespace tarvel
