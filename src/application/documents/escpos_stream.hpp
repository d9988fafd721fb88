#pragma once

#include <string_view>

#include "application/ports/printer_port.hpp"
#include "domain/document_line.hpp"

namespace tarvel {

// Appends one byte per code point: ASCII as it is, the Spanish letters, signs and the euro sign as
// their code page 858 bytes, anything else "?". Control characters are "?" too: a row typed by a user
// must never reach the printer as a command.
void encode_for_printer(std::string_view text, Bytes& stream);

// The whole job for a receipt printer: initialise, code page 858, the rows (bold rows emphasised),
// then feed and partial cut. The rows are printed as laid out, never wrapped or cut here.
Bytes escpos_stream(const DocumentLines& rows);

}  // namespace tarvel
