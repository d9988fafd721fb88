#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/money.hpp"

namespace tarvel {

// One record of a catalogue file that passed every cell check, ready to be matched and saved.
struct CsvProductRow {
    std::uint64_t line = 0;
    std::string name;
    std::optional<std::string> sku;
    std::vector<std::string> barcodes;  // in file order, repeats kept
    Unit unit = Unit::und;
    Money price = 0;  // at least 1
    Money cost = 0;
    std::optional<std::string> category_name;
    std::optional<std::string> tax_name;
    bool track_stock = false;
    QuantityMilli min_stock_milli = 0;
    bool active = true;
};

// A record refused with its line (the header is line 1, each later record one more, blank or not).
struct CsvImportError {
    std::uint64_t line = 0;
    std::string message;

    bool operator==(const CsvImportError&) const = default;
};

struct ParsedCatalogCsv {
    std::vector<CsvProductRow> rows;     // in file order
    std::vector<CsvImportError> errors;  // in file order, at most one per record
};

// The largest catalogue file read; a longer text is refused before any parsing.
inline constexpr std::size_t CATALOG_CSV_MAX_BYTES = 50 * 1024 * 1024;

// A header name in the form the columns are recognised by: compared like a search ("Código Interno"
// reads "codigo interno") with every blank turned into "_".
std::string normalize_csv_header(std::string_view name);

// Reads a whole catalogue file without touching any store. Refuses the file as a whole (with the Spanish
// sentence) only when it is too long, its header cannot be read or it has no "nombre" column; every
// other fault refuses one record and reading goes on.
std::expected<ParsedCatalogCsv, std::string> parse_catalog_csv(std::string_view text);

}  // namespace tarvel
