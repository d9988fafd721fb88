#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace tarvel {

// The columns of the catalogue file, in the order the export writes them.
enum class CatalogCsvColumn : std::size_t {
    Name,
    Sku,
    Barcodes,
    Unit,
    Price,
    Cost,
    Category,
    Tax,
    TrackStock,
    MinStock,
    Active,
};

// The header names, indexed by CatalogCsvColumn; the import recognises them after normalisation.
inline constexpr std::array<std::string_view, 11> CATALOG_CSV_HEADER = {
    "nombre",    "codigo_interno", "codigos_barras", "unidad",       "precio", "costo",
    "categoria", "impuesto",       "controla_stock", "stock_minimo", "activo",
};

// Barcodes share one field, joined by this character.
inline constexpr char CATALOG_CSV_BARCODE_SEPARATOR = '|';

}  // namespace tarvel
