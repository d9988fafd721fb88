#pragma once

#include <cstdint>
#include <vector>

#include "application/catalog_csv_parser.hpp"
#include "application/catalog_state.hpp"
#include "domain/result.hpp"

namespace tarvel {

struct CsvImportResult {
    std::uint64_t created = 0;           // rows saved as new products
    std::uint64_t updated = 0;           // rows saved onto an existing product
    std::vector<CsvImportError> errors;  // ascending by line
};

// Saves the parsed rows in file order, each through the product rules: a row is matched to the product
// holding its internal code, else (without a code) to the one holding its first barcode, else (with no
// code at all) to the only active product without codes whose name is the row's, else it is a new
// product; a category it names that does not exist yet is created. A refused row is reported with
// its line and the next one follows; the parser's own refusals are merged in.
// Fails only when a batch of rows cannot be committed; the rows of earlier batches stay saved.
Result<CsvImportResult> import_catalog_rows(const CatalogState& catalog, ParsedCatalogCsv parsed);

}  // namespace tarvel
