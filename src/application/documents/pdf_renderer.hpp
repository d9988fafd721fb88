#pragma once

#include "application/ports/printer_port.hpp"
#include "domain/document_line.hpp"

namespace tarvel {

// A one-page PDF 1.4 file of the rows in Courier (Courier-Bold for bold rows): the page as wide as
// the roll and as tall as the document. Text outside Latin-1 is drawn as "?".
Bytes render_pdf(const DocumentLines& rows, double page_width_mm);

}  // namespace tarvel
