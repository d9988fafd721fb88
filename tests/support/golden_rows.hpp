#pragma once

#include <filesystem>
#include <string_view>

#include "domain/document_line.hpp"

namespace tarvel::testing {

// Golden documents live in tests/golden/ as plain text, one row per line: "B|" and the text for a bold
// row, " |" and the text for a plain row (see tests/golden/README.md).
std::filesystem::path golden_file(std::string_view name);

// Compares the rows with the golden file row by row, naming the first rows that differ. With
// TARVEL_WRITE_GOLDEN=1 in the environment it writes the file from the rows instead (review the diff).
void expect_golden_rows(const DocumentLines& rows, std::string_view name);

// The rows of a golden file.
DocumentLines read_golden_rows(std::string_view name);

}  // namespace tarvel::testing
