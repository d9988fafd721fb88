#pragma once

#include <cups/cups.h>

#include <string>

namespace tarvel {

// The IPP requests of a print that libcups would otherwise send through a lookup of its own: on a failure
// it retries that lookup on its default connection, which no deadline of ours bounds. These go on the
// connection given only; a failure leaves the system's words in `cupsLastError`.

// Asks the system for the printer or class of that name, as opening it does.
bool ask_for_printer(http_t* http, const std::string& printer);

// Creates an empty job on that printer, for a document to follow; its id, or 0 on a failure.
int create_job(http_t* http, const std::string& printer, const std::string& title);

}  // namespace tarvel
