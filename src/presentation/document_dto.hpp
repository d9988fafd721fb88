#pragma once

#include <string>

#include "application/ports/printer_port.hpp"
#include "domain/document_line.hpp"
#include "domain/paper_format.hpp"
#include "presentation/json.hpp"

namespace tarvel {

// The `DocumentPreviewDto`: "paper" (its text), "columns", "rows" (each "text", "bold"). The page joins the
// rows itself.
Json document_preview_to_dto(PaperFormat paper, std::size_t columns, const DocumentLines& rows);

// The `PdfFileDto`: "fileName" and "bytes", the whole file as an array of numbers 0 to 255.
Json pdf_file_to_dto(std::string file_name, const Bytes& bytes);

}  // namespace tarvel
