// The catalogue file's reader and cell parsers on arbitrary bytes: nothing may crash, and what they
// answer must keep the promises the import and the export rely on.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "application/catalog_csv_cells.hpp"
#include "application/catalog_csv_parser.hpp"
#include "domain/csv_reader.hpp"
#include "domain/csv_writer.hpp"
#include "domain/unicode_text.hpp"
#include "fuzz_check.hpp"

namespace tarvel {
namespace {

bool is_trimmed_text(std::string_view text) {
    return is_well_formed_utf8(text) && trim_white_space(text) == text;
}

// Lines count up from 2 in file order; each record yields a row or an error, never both.
void check_parsed_file(std::string_view text) {
    const auto parsed = parse_catalog_csv(text);
    if (!parsed) {
        FUZZ_CHECK(parsed.error() == "No se pudo leer el encabezado del archivo." ||
                   parsed.error() == "El archivo debe tener una columna «nombre».");
        return;
    }
    std::uint64_t previous = 1;
    for (const auto& row : parsed->rows) {
        FUZZ_CHECK(row.line > previous);
        previous = row.line;
        FUZZ_CHECK(!row.name.empty() && is_trimmed_text(row.name));
        FUZZ_CHECK(!row.sku || (!row.sku->empty() && is_trimmed_text(*row.sku)));
        for (const auto& code : row.barcodes) {
            FUZZ_CHECK(!code.empty() && is_trimmed_text(code) && code.find('|') == std::string::npos);
        }
        FUZZ_CHECK(row.price >= 1 && row.cost >= 0 && row.min_stock_milli >= 0);
    }
    previous = 1;
    for (const auto& error : parsed->errors) {
        FUZZ_CHECK(error.line > previous && !error.message.empty());
        previous = error.line;
        for (const auto& row : parsed->rows) FUZZ_CHECK(row.line != error.line);
    }
}

// The text functions the reader and the cells lean on take a shortcut for ASCII text; an ideographic
// space at the end (white space, so trimmed or removed away) sends the same text the long way.
void check_text_functions(std::string_view text) {
    const std::string long_way = std::string(text) + "\u3000";
    FUZZ_CHECK(trim_white_space(text) == trim_white_space(long_way));
    FUZZ_CHECK(remove_white_space(text) == remove_white_space(long_way));
    FUZZ_CHECK(normalize_search_text(text) == normalize_search_text(long_way));
}

// Each parser on the whole input as one cell.
void check_cells(std::string_view cell) {
    if (const auto money = parse_money_cell(cell, "precio")) {
        FUZZ_CHECK(*money >= 0);
    } else {
        FUZZ_CHECK(money.error().starts_with("El precio «"));
    }
    if (const auto quantity = parse_quantity_cell(cell)) {
        FUZZ_CHECK(*quantity >= 0);
        // What the export writes for a quantity reads back as the same quantity.
        const auto again = parse_quantity_cell(format_quantity(*quantity));
        FUZZ_CHECK(again && *again == *quantity);
    } else {
        FUZZ_CHECK(quantity.error().starts_with("La cantidad «"));
    }
    const auto when_empty_yes = parse_flag_cell(cell, true);
    const auto when_empty_no = parse_flag_cell(cell, false);
    FUZZ_CHECK(when_empty_yes.has_value() == when_empty_no.has_value());
    if (when_empty_yes && *when_empty_yes != *when_empty_no) FUZZ_CHECK(normalize_search_text(cell).empty());
}

// Records split at 0x1E and fields at 0x1F, written by the writer, read back by the reader: every field
// comes back trimmed and otherwise as written, whatever UTF-8 text it holds (the writer refuses other
// bytes, so no export carries them).
void check_round_trip(std::string_view text) {
    std::vector<std::vector<std::string>> records(1);
    records.back().emplace_back();
    for (const char c : text) {
        if (c == '\x1e') {
            records.emplace_back(1);
        } else if (c == '\x1f') {
            records.back().emplace_back();
        } else {
            records.back().back() += c;
        }
    }
    CsvWriter writer(';');
    for (auto& fields : records) {
        fields.push_back("fin");  // keeps every record from being an empty line
        const std::vector<std::string_view> views(fields.begin(), fields.end());
        writer.write_record(views);
    }
    const auto written = std::move(writer).finish();
    if (!written) return;  // bytes that are not UTF-8 are never exported
    CsvReader reader(*written, ';');
    for (const auto& fields : records) {
        const auto record = reader.next();
        FUZZ_CHECK(record && record->readable && record->fields.size() == fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i)
            FUZZ_CHECK(record->fields[i] == trim_white_space(fields[i]));
    }
    FUZZ_CHECK(!reader.next());
}

}  // namespace
}  // namespace tarvel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tarvel::check_parsed_file(text);
    tarvel::check_text_functions(text);
    tarvel::check_cells(text);
    tarvel::check_round_trip(text);
    return 0;
}
