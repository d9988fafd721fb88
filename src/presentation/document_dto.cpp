/*
 * Builds the JSON the page receives for a print preview and for a generated PDF file.
 */
#include "presentation/document_dto.hpp"

namespace tarvel {

Json document_preview_to_dto(PaperFormat paper, std::size_t columns, const DocumentLines& rows) {
    Json row_array = Json::array();
    for (const DocumentLine& row : rows) row_array.push_back(Json{{"text", row.text}, {"bold", row.bold}});
    return Json{{"paper", paper_format_text(paper)}, {"columns", columns}, {"rows", std::move(row_array)}};
}

Json pdf_file_to_dto(std::string file_name, const Bytes& bytes) {
    Json byte_array = Json::array();
    // Each byte becomes one JSON number, so a file of n bytes yields an array of n numbers.
    for (const std::uint8_t byte : bytes) byte_array.push_back(byte);
    return Json{{"fileName", std::move(file_name)}, {"bytes", std::move(byte_array)}};
}

}  // namespace tarvel
