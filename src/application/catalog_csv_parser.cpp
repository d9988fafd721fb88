/*
 * Turns the text of a catalogue file into checked rows and per-line refusals without touching any
 * store. ColumnPositions maps the header's recognised names to field positions, and read_row reads
 * every later record through it, converting each cell with the catalog_csv_cells parsers. Records
 * that cannot be read or fail a cell check become errors with their line, and blank records are
 * skipped. File-wide refusals end parsing at once.
 */
#include "application/catalog_csv_parser.hpp"

#include <algorithm>
#include <array>

#include "application/catalog_csv_cells.hpp"
#include "application/catalog_csv_columns.hpp"
#include "domain/csv_reader.hpp"
#include "domain/unicode_text.hpp"

namespace tarvel {

namespace {

// Marks an absent column. Being the largest size_t, it is never below a record's field count, so
// cell() returns empty for it.
constexpr std::size_t NO_POSITION = static_cast<std::size_t>(-1);
constexpr bool TRACK_STOCK_WHEN_EMPTY = false;
constexpr bool ACTIVE_WHEN_EMPTY = true;

// The size in this sentence has to follow CATALOG_CSV_MAX_BYTES.
const std::string TOO_LONG = "El archivo pasa de 50 MB. Divídelo en archivos más pequeños.";
const std::string HEADER_UNREADABLE = "No se pudo leer el encabezado del archivo.";
const std::string NO_NAME_COLUMN = "El archivo debe tener una columna «nombre».";
const std::string RECORD_UNREADABLE = "La fila no se pudo leer.";
const std::string UNIT_CHOICES = "(usa und, kg, g, lb, l o ml).";

// Where each recognised column sits in the records; the first header of a name wins.
class ColumnPositions {
  public:
    explicit ColumnPositions(const std::vector<std::string>& header) {
        positions_.fill(NO_POSITION);
        for (std::size_t i = 0; i < header.size(); ++i) {
            // Headers are compared after normalize_csv_header, so "Código Interno" matches
            // "codigo_interno". Unknown headers are ignored.
            const auto known = std::ranges::find(CATALOG_CSV_HEADER, normalize_csv_header(header[i]));
            if (known == CATALOG_CSV_HEADER.end()) continue;
            auto& position = positions_[static_cast<std::size_t>(known - CATALOG_CSV_HEADER.begin())];
            if (position == NO_POSITION) position = i;
        }
    }

    bool has(CatalogCsvColumn column) const { return positions_[index(column)] != NO_POSITION; }

    // The field of that column, or empty when the column is absent or the record too short.
    std::string_view cell(const CsvRecord& record, CatalogCsvColumn column) const {
        const std::size_t position = positions_[index(column)];
        return position < record.fields.size() ? std::string_view(record.fields[position])
                                               : std::string_view();
    }

  private:
    static std::size_t index(CatalogCsvColumn column) { return static_cast<std::size_t>(column); }

    std::array<std::size_t, CATALOG_CSV_HEADER.size()> positions_{};
};

std::optional<std::string> kept_when_not_empty(std::string_view cell) {
    if (cell.empty()) return std::nullopt;
    return std::string(cell);
}

std::vector<std::string> split_barcodes(std::string_view cell) {
    std::vector<std::string> codes;
    std::size_t start = 0;
    // Uses <= so the part after the last bar is read too. Blank parts are dropped, so "A| |B|"
    // gives A and B, and an empty cell gives no codes.
    while (start <= cell.size()) {
        const std::size_t bar = std::min(cell.find(CATALOG_CSV_BARCODE_SEPARATOR, start), cell.size());
        std::string code = trim_white_space(cell.substr(start, bar - start));
        if (!code.empty()) codes.push_back(std::move(code));
        start = bar + 1;
    }
    return codes;
}

CellRead<Unit> parse_unit_cell(std::string_view cell) {
    if (cell.empty()) return std::unexpected("La unidad es obligatoria " + UNIT_CHOICES);
    const auto unit = unit_from_text(normalize_search_text(cell));
    if (!unit) return std::unexpected("La unidad «" + std::string(cell) + "» no es válida " + UNIT_CHOICES);
    return *unit;
}

// The cells in the order their refusals take precedence; the first refusal is the record's error.
CellRead<CsvProductRow> read_row(const ColumnPositions& columns, const CsvRecord& record,
                                 std::uint64_t line) {
    using Column = CatalogCsvColumn;
    const auto cell = [&](Column column) { return columns.cell(record, column); };

    CsvProductRow row;
    row.line = line;
    // Unit, price and name are checked first and in that order, so a record missing both unit and
    // name reports the unit.
    row.unit = TRY(parse_unit_cell(cell(Column::Unit)));
    // An empty price is refused here even though parse_money_cell would read it as 0, so the
    // message names the missing price rather than a zero one.
    if (cell(Column::Price).empty()) return std::unexpected("El precio es obligatorio.");
    row.price = TRY(parse_money_cell(cell(Column::Price), "precio"));
    if (row.price == 0) return std::unexpected("El precio debe ser mayor que cero.");
    row.name = cell(Column::Name);
    if (row.name.empty()) return std::unexpected("El nombre es obligatorio.");
    row.sku = kept_when_not_empty(cell(Column::Sku));
    row.barcodes = split_barcodes(cell(Column::Barcodes));
    row.cost = TRY(parse_money_cell(cell(Column::Cost), "costo"));
    row.category_name = kept_when_not_empty(cell(Column::Category));
    row.tax_name = kept_when_not_empty(cell(Column::Tax));
    // Empty flag cells take the defaults above: stock is not tracked and the product is active.
    row.track_stock = TRY(parse_flag_cell(cell(Column::TrackStock), TRACK_STOCK_WHEN_EMPTY));
    row.min_stock_milli = TRY(parse_quantity_cell(cell(Column::MinStock)));
    row.active = TRY(parse_flag_cell(cell(Column::Active), ACTIVE_WHEN_EMPTY));
    return row;
}

bool all_empty(const CsvRecord& record) {
    return std::ranges::all_of(record.fields, [](const std::string& field) { return field.empty(); });
}

}  // namespace

std::string normalize_csv_header(std::string_view name) {
    std::string normalized = normalize_search_text(name);
    // Blanks become "_" after search normalisation, so a header written with spaces matches the
    // underscore names of CATALOG_CSV_HEADER.
    std::ranges::replace(normalized, ' ', '_');
    return normalized;
}

std::expected<ParsedCatalogCsv, std::string> parse_catalog_csv(std::string_view text) {
    // The size is checked on the raw text, byte-order mark included, before anything is read.
    if (text.size() > CATALOG_CSV_MAX_BYTES) return std::unexpected(TOO_LONG);
    text = skip_byte_order_mark(text);
    CsvReader reader(text, detect_csv_separator(text));

    const auto header = reader.next();
    if (header && !header->readable) return std::unexpected(HEADER_UNREADABLE);
    // An empty file gives no header, so no column is found and the file is refused for lacking
    // "nombre".
    const ColumnPositions columns(header ? header->fields : std::vector<std::string>{});
    if (!columns.has(CatalogCsvColumn::Name)) return std::unexpected(NO_NAME_COLUMN);

    ParsedCatalogCsv parsed;
    std::uint64_t line = 1;
    while (const auto record = reader.next()) {
        ++line;
        if (!record->readable) {
            parsed.errors.push_back({line, RECORD_UNREADABLE});
            continue;
        }
        if (all_empty(*record)) continue;
        auto row = read_row(columns, *record, line);
        if (row) {
            parsed.rows.push_back(std::move(*row));
        } else {
            parsed.errors.push_back({line, std::move(row).error()});
        }
    }
    return parsed;
}

}  // namespace tarvel
