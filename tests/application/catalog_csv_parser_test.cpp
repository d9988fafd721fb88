/*
 * Checks the catalog CSV importer. parse_catalog_csv refuses a whole file only for its size or its
 * header. Otherwise it returns ParsedCatalogCsv, which holds the accepted rows and per-record
 * errors keyed by record line. Header names pass through normalize_csv_header before they are
 * matched, and cells go through parse_money_cell, parse_quantity_cell and parse_flag_cell. Each of
 * these returns a CellRead holding either the value or a refusal message.
 */
#include "application/catalog_csv_parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "application/catalog_csv_cells.hpp"

namespace tarvel {
namespace {

const std::string NO_NAME_COLUMN = "El archivo debe tener una columna «nombre».";

// On refusal this records a test failure and returns an empty parse, so the test's later checks
// still run, against empty rows.
ParsedCatalogCsv parsed_or_fail(std::string_view text) {
    auto parsed = parse_catalog_csv(text);
    if (!parsed) {
        ADD_FAILURE() << "refused: " << parsed.error();
        return {};
    }
    return std::move(*parsed);
}

// "line: name" for each row and "line! message" for each error, rows first.
std::vector<std::string> outline(const ParsedCatalogCsv& parsed) {
    std::vector<std::string> lines;
    for (const auto& row : parsed.rows) lines.push_back(std::to_string(row.line) + ": " + row.name);
    for (const auto& error : parsed.errors)
        lines.push_back(std::to_string(error.line) + "! " + error.message);
    return lines;
}

TEST(CatalogCsvParser, RecognisesHeaderNamesWrittenByHand) {
    struct Case {
        std::string_view written;
        std::string_view normalized;
    };
    // Normalizing trims, lowercases, drops accents and joins words with underscores, so "Código
    // Interno" and "CODIGO_INTERNO" both become codigo_interno. A byte-order mark is kept here,
    // because removing it is left to the parser.
    const Case cases[] = {
        {"Nombre", "nombre"},
        {"Código Interno", "codigo_interno"},
        {"codigo interno", "codigo_interno"},
        {"CODIGO_INTERNO", "codigo_interno"},
        {"Códigos barras", "codigos_barras"},
        {" Stock Mínimo\t", "stock_minimo"},
        {"Controla stock", "controla_stock"},
        {"Categoría", "categoria"},
        {"\xEF\xBB\xBFnombre", "\xEF\xBB\xBFnombre"},  // a byte-order mark is no white space
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(normalize_csv_header(c.written), c.normalized);
    }

    // The barcode cell is split on bars, each piece is trimmed and empty pieces are dropped, while
    // the repeated 770 is kept. Money reads the dot as a thousands separator, quantity reads the
    // comma as a decimal point, and unit and flag words ignore case.
    const auto parsed = parsed_or_fail(
        "Nombre;Código Interno;Códigos barras;Unidad;Precio;Costo;Categoría;Impuesto;Controla stock;Stock "
        "mínimo;Activo;Nombre\n"
        "Arroz;A-1; 770 | |771|770 ;KG;$ 4.500;3.200;Granos;IVA 19 %;Sí;1,5;NO;Otro\n");
    ASSERT_EQ(parsed.rows.size(), 1u);
    const CsvProductRow& row = parsed.rows.front();
    EXPECT_EQ(row.line, 2u);
    EXPECT_EQ(row.name, "Arroz");  // the first "nombre" column wins
    EXPECT_EQ(row.sku, "A-1");
    EXPECT_EQ(row.barcodes, (std::vector<std::string>{"770", "771", "770"}));
    EXPECT_EQ(row.unit, Unit::kg);
    EXPECT_EQ(row.price, 4500);
    EXPECT_EQ(row.cost, 3200);
    EXPECT_EQ(row.category_name, "Granos");
    EXPECT_EQ(row.tax_name, "IVA 19 %");
    EXPECT_TRUE(row.track_stock);
    EXPECT_EQ(row.min_stock_milli, 1500);
    EXPECT_FALSE(row.active);
}

TEST(CatalogCsvParser, MissingCellsTakeTheirDefaults) {
    // This file uses commas. The row has three cells for four header columns, so activo is missing
    // and active takes its default of true.
    const auto parsed = parsed_or_fail("nombre,unidad,precio,activo\nPan,und,900\n");
    ASSERT_EQ(parsed.rows.size(), 1u);
    const CsvProductRow& row = parsed.rows.front();
    EXPECT_EQ(row.sku, std::nullopt);
    EXPECT_TRUE(row.barcodes.empty());
    EXPECT_EQ(row.cost, 0);
    EXPECT_EQ(row.category_name, std::nullopt);
    EXPECT_EQ(row.tax_name, std::nullopt);
    EXPECT_FALSE(row.track_stock);
    EXPECT_EQ(row.min_stock_milli, 0);
    EXPECT_TRUE(row.active);
}

TEST(CatalogCsvParser, RefusesAFileOnlyForItsHeader) {
    struct Case {
        std::string_view name;
        std::string_view text;
        std::string_view refusal;
    };
    // With both separators in the first line, the semicolon is chosen here, which leaves
    // "nombre,precio" as one header name. A quote left open in the header stops the header from
    // being read at all.
    const Case cases[] = {
        {"empty text", "", NO_NAME_COLUMN},
        {"only empty lines", "\n\r\n", NO_NAME_COLUMN},
        {"only a byte-order mark", "\xEF\xBB\xBF", NO_NAME_COLUMN},
        {"no name column", "producto;precio;unidad\nA;1;und", NO_NAME_COLUMN},
        {"two byte-order marks hide the name column", "\xEF\xBB\xBF\xEF\xBB\xBFnombre;precio\nA;1",
         NO_NAME_COLUMN},
        {"separator chosen from the first line splits the names", "nombre,precio;unidad\nA,1;und",
         NO_NAME_COLUMN},
        {"unterminated quote in the header", "\"nombre;precio\nA;1",
         "No se pudo leer el encabezado del archivo."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parse_catalog_csv(c.text);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), c.refusal);
    }
    // The parser drops one leading byte-order mark. With two, the second stays on the first
    // header, which hides nombre only when nombre comes first.
    EXPECT_TRUE(parse_catalog_csv("\xEF\xBB\xBFnombre;precio\n"));
    EXPECT_TRUE(parse_catalog_csv("\xEF\xBB\xBF\xEF\xBB\xBFprecio;nombre\n"));
}

TEST(CatalogCsvParser, RefusesATextPastFiftyMebibytesBeforeReadingIt) {
    std::string text = "nombre;unidad;precio\n";
    // Padding with newlines adds only empty lines, so a text exactly at the limit parses, and one
    // more byte is refused before any reading.
    text.resize(CATALOG_CSV_MAX_BYTES, '\n');
    EXPECT_TRUE(parse_catalog_csv(text));
    text += '\n';
    EXPECT_EQ(parse_catalog_csv(text).error(),
              "El archivo pasa de 50 MB. Divídelo en archivos más pequeños.");
}

TEST(CatalogCsvParser, NumbersLinesByRecordsAfterTheHeader) {
    // Line numbers count records, not physical lines. Empty lines make no record, and a quoted
    // cell spanning two lines is one record. A record of blank fields takes a number but yields
    // neither a row nor an error. A quote left open swallows the rest of the text as one
    // unreadable record.
    const auto parsed = parsed_or_fail(
        "nombre;unidad;precio\r\n"
        "A;und;1\r\n"                   // 2
        " ; ;\r\n"                      // 3: blank fields, skipped
        "\r\n\r\n"                      // no records
        "\"B\nde dos líneas\";und;2\n"  // 4
        "C;;3\n"                        // 5: refused
        "D;und;4\n"                     // 6
        "\"E;und;5\n");                 // 7: unreadable to the end
    // outline lists rows before errors, which is why error 5 follows row 6.
    EXPECT_EQ(outline(parsed), (std::vector<std::string>{
                                   "2: A",
                                   "4: B\nde dos líneas",
                                   "6: D",
                                   "5! La unidad es obligatoria (usa und, kg, g, lb, l o ml).",
                                   "7! La fila no se pudo leer.",
                               }));
}

TEST(CatalogCsvParser, AHeaderWithoutDataYieldsNothing) {
    const auto parsed = parsed_or_fail("nombre\n\n");
    EXPECT_TRUE(parsed.rows.empty());
    EXPECT_TRUE(parsed.errors.empty());
}

TEST(CatalogCsvParser, ReportsTheFirstRefusedCellOfARecord) {
    struct Case {
        std::string_view record;  // nombre;unidad;precio;costo;controla_stock;stock_minimo;activo
        std::string_view error;
    };
    // The cases show the check order: unit, then price, then name, then cost and the later
    // columns. That is why ";;1" reports the unit and not the missing name. A missing price cell
    // and an empty one both count as absent, while "$" reads as zero and fails the
    // greater-than-zero rule.
    const Case cases[] = {
        {";;1", "La unidad es obligatoria (usa und, kg, g, lb, l o ml)."},
        {"X; Caja ;1", "La unidad «Caja» no es válida (usa und, kg, g, lb, l o ml)."},
        {"X;und", "El precio es obligatorio."},
        {";und;", "El precio es obligatorio."},
        {";und;-5", "El precio «-5» no es un número válido."},
        {"X;und;0", "El precio debe ser mayor que cero."},
        {"X;und;$", "El precio debe ser mayor que cero."},
        {";und;1", "El nombre es obligatorio."},
        {"X;und;1;1e3", "El costo «1e3» no es un número válido."},
        {"X;und;1;99999999999999999999", "El costo «99999999999999999999» es demasiado grande."},
        {"X;und;1;;tal vez;x;x", "«tal vez» no es válido: usa si o no."},
        {"X;und;1;;si;1,2345;x", "La cantidad «1.2345» no es válida (máximo 3 decimales)."},
        {"X;und;1;;si;1;quizás", "«quizás» no es válido: usa si o no."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        const auto parsed = parsed_or_fail("nombre;unidad;precio;costo;controla_stock;stock_minimo;activo\n" +
                                           std::string(c.record));
        EXPECT_TRUE(parsed.rows.empty());
        EXPECT_EQ(parsed.errors, (std::vector<CsvImportError>{{2, std::string(c.error)}}));
    }
}

TEST(CatalogCsvCells, MoneyReadsThousandsAndIgnoresDecimals) {
    struct Case {
        std::string_view cell;
        CellRead<Money> read;
    };
    // Dots are dropped as thousands separators, and a comma starts decimals that are discarded, so
    // "12,99" gives 12 and "12.5" gives 125. Signs, letters and full-width digits are refused. The
    // largest int64 is accepted, and one more is too large.
    const Case cases[] = {
        {"12500", 12500},
        {"12.500", 12500},
        {"$ 12.500,00", 12500},
        {"$12.500", 12500},
        {"12,99", 12},
        {"12,5", 12},
        {"12.5", 125},
        {"1,2345", 1},
        {"12\u00A0500", 12500},
        {"", 0},
        {"$", 0},
        {",99", 0},
        {"9223372036854775807", INT64_MAX},
        {"-5", std::unexpected("El precio «-5» no es un número válido.")},
        {"+5", std::unexpected("El precio «+5» no es un número válido.")},
        {"12a", std::unexpected("El precio «12a» no es un número válido.")},
        {"１２", std::unexpected("El precio «１２» no es un número válido.")},
        {"9223372036854775808", std::unexpected("El precio «9223372036854775808» es demasiado grande.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        EXPECT_EQ(parse_money_cell(c.cell, "precio"), c.read);
    }
    // The column word passed in chooses the wording of the message, here costo instead of precio.
    EXPECT_EQ(parse_money_cell("x", "costo").error(), "El costo «x» no es un número válido.");
}

TEST(CatalogCsvCells, QuantityTakesAtMostThreeDecimals) {
    struct Case {
        std::string_view cell;
        CellRead<QuantityMilli> read;
    };
    // Comma and dot are both decimal points, read into thousandths, so "1,5" and "1.5" give 1500
    // and "0,001" gives 1. "1.000,5" has two points and is refused. "10000000000000000" is refused
    // because times 1000 it is 10^19, which is past INT64_MAX.
    const Case cases[] = {
        {"1,5", 1500},
        {"1.5", 1500},
        {"2", 2000},
        {"0,001", 1},
        {" 0,25 ", 250},
        {"1,05", 1050},
        {"3.", 3000},
        {"", 0},
        {"1,2345", std::unexpected("La cantidad «1.2345» no es válida (máximo 3 decimales).")},
        {"1.000,5", std::unexpected("La cantidad «1.000.5» no es válida (máximo 3 decimales).")},
        {",5", std::unexpected("La cantidad «.5» no es válida (máximo 3 decimales).")},
        {"-1", std::unexpected("La cantidad «-1» no es válida (máximo 3 decimales).")},
        {"1 5", std::unexpected("La cantidad «1 5» no es válida (máximo 3 decimales).")},
        {"9223372036854775,807", INT64_MAX},
        {"9223372036854775,808", std::unexpected("La cantidad «9223372036854775.808» es demasiado grande.")},
        {"10000000000000000", std::unexpected("La cantidad «10000000000000000» es demasiado grande.")},
        {"99999999999999999999", std::unexpected("La cantidad «99999999999999999999» es demasiado grande.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        EXPECT_EQ(parse_quantity_cell(c.cell), c.read);
    }
}

TEST(CatalogCsvCells, FlagsReadSpanishAndEnglishWordsInAnyCase) {
    struct Case {
        std::string_view cell;
        CellRead<bool> read;
    };
    // Words match in any case, with or without an accent, and a blank cell takes the default
    // passed in, which is true in this loop.
    const Case cases[] = {
        {"si", true},
        {"Sí", true},
        {"SI", true},
        {"s", true},
        {"1", true},
        {"true", true},
        {"verdadero", true},
        {"no", false},
        {"NO", false},
        {"n", false},
        {"0", false},
        {"false", false},
        {"Falso", false},
        {"", true},
        {" ", true},
        {"tal vez", std::unexpected("«tal vez» no es válido: usa si o no.")},
        {"yes", std::unexpected("«yes» no es válido: usa si o no.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        EXPECT_EQ(parse_flag_cell(c.cell, true), c.read);
    }
    EXPECT_EQ(parse_flag_cell("", false), false);
}

}  // namespace
}  // namespace tarvel
