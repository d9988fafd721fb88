#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/catalog_command_test.hpp"

namespace tarvel {
namespace {

// Column order of every export; import finds columns by these names, so tests below also send
// shorter headers in other orders.
const std::string HEADER =
    "nombre;codigo_interno;codigos_barras;unidad;precio;costo;categoria;impuesto;controla_stock;stock_minimo;"
    "activo\n";
// UTF-8 byte order mark the export writes before the header; import accepts it back, as the
// header-only test shows.
const std::string BOM = "\xEF\xBB\xBF";

// Adds helpers that unwrap command answers and read the repository directly, so expectations do
// not go back through the commands under test.
class CatalogCsvCommands : public testing::CatalogCommandTest {
  protected:
    // Expects the export to succeed and unwraps the JSON string holding the whole file.
    std::string export_csv() { return ok("catalog_export_csv", Json::object()).get<std::string>(); }
    // Answers the import summary, an object with created, updated and errors.
    Json import(const std::string& text) { return ok("catalog_import_csv", {{"text", text}}); }

    // Saves the category straight through the repository and returns the id, so drafts can point
    // at it.
    std::string category(std::string id, std::string name) {
        EXPECT_TRUE(store_.repository->save_category({id, std::move(name)}, store_.clock->now_ms()));
        return id;
    }

    // A repository error yields an empty list, which the later size checks would then catch.
    std::vector<Product> products() {
        return store_.repository->list_all_products().value_or(std::vector<Product>{});
    }

    // A repository error and a plain miss both come back as nullopt.
    std::optional<Product> by_sku(std::string_view sku) {
        return store_.repository->find_product_by_sku(sku).value_or(std::nullopt);
    }

    // Products of every kind of field the file carries, in the order the export writes them.
    void add_sample_catalogue() {
        const std::string granos = category("cat-granos", "Granos");
        const std::string lacteos = category("cat-lacteos", "Lácteos");

        // Barcodes are exported in the order given here, 770-2|770-1, not sorted.
        ProductDraft arroz = store_.draft("Arroz", {"770-2", "770-1"});
        arroz.sku = "ARR-1";
        arroz.unit = Unit::kg;
        arroz.category_id = granos;
        arroz.price = 4500;
        arroz.cost = 3200;
        // tax_id(500) is the tax exported as IVA 5 %, tax_id(0) the one exported as Sin impuesto.
        arroz.tax_category_id = store_.tax_id(500);
        arroz.track_stock = true;
        // 1500 thousandths export as 1,5 with a comma decimal; Queso's 250 becomes 0,25.
        arroz.min_stock_milli = 1500;
        store_.add(arroz);

        ProductDraft pan = store_.draft("Pan");
        pan.tax_category_id = store_.tax_id(0);
        // Pan has neither code and is inactive, which later keeps import from matching it by name.
        pan.active = false;
        store_.add(pan);

        // The quotes and the semicolon force a quoted field with doubled quotes in the export.
        ProductDraft queso = store_.draft("Queso \"fino\"; 500 g", {"Q-1"});
        queso.unit = Unit::kg;
        queso.category_id = lacteos;
        queso.track_stock = true;
        queso.min_stock_milli = 250;
        store_.add(queso);

        // The embedded newline also forces quoting, so this record spans two text lines of the
        // file.
        store_.add(store_.draft("Leche\nentera", {"L-1"}));

        ProductDraft yogur = store_.draft("Yogur", {"Y-1"});
        yogur.category_id = lacteos;
        store_.add(yogur);
        // Deleting the category after Queso and Yogur use it leaves their category column empty in
        // the export.
        EXPECT_TRUE(store_.repository->delete_category(lacteos, store_.clock->now_ms()));

        ProductDraft sal = store_.draft("Sal", {"S-1"});
        store_.add(sal);
        // Adding the same draft again with another name and barcode makes a second product, SAL,
        // beside Sal; the export lists both.
        sal.name = "SAL";
        sal.barcodes = {"S-2"};
        store_.add(sal);
    }
};

// Nothing here seeds taxes, yet afterwards four exist, ordered by rate; the export itself writes
// no audit entry.
TEST_F(CatalogCsvCommands, export_of_an_empty_catalogue_is_the_mark_and_the_header_after_making_the_taxes) {
    EXPECT_EQ(export_csv(), BOM + HEADER);
    EXPECT_EQ(store_.raw().value(
                  "SELECT group_concat(name, ', ') FROM (SELECT name FROM tax_categories ORDER BY rate_bp)"),
              "Sin impuesto, IVA 5 %, Impoconsumo 8 %, IVA 19 %");
    EXPECT_TRUE(store_.audit_entries->entries().empty());
}

// Sal comes before SAL, so names are not ordered byte by byte. Only fields holding a quote,
// semicolon or newline are quoted. Flags come out as si/no.
TEST_F(CatalogCsvCommands, export_writes_every_product_in_search_order_quoting_only_where_needed) {
    add_sample_catalogue();
    EXPECT_EQ(export_csv(), BOM + HEADER +
                                "Arroz;ARR-1;770-2|770-1;kg;4500;3200;Granos;IVA 5 %;si;1,5;si\n"
                                "\"Leche\nentera\";;L-1;und;1000;0;;IVA 19 %;no;0;si\n"
                                "Pan;;;und;1000;0;;Sin impuesto;no;0;no\n"
                                "\"Queso \"\"fino\"\"; 500 g\";;Q-1;kg;1000;0;;IVA 19 %;si;0,25;si\n"
                                "Sal;;S-1;und;1000;0;;IVA 19 %;no;0;si\n"
                                "SAL;;S-2;und;1000;0;;IVA 19 %;no;0;si\n"
                                "Yogur;;Y-1;und;1000;0;;IVA 19 %;no;0;si\n");
}

TEST_F(CatalogCsvCommands, an_export_imported_unchanged_leaves_every_product_with_a_code_as_it_was) {
    add_sample_catalogue();
    const std::vector<Product> before = products();
    const Json answer = import(export_csv());
    // Seven rows give one created and six updated: each row with a code finds its product, but
    // Pan, code-less and inactive, cannot be matched by name and is made again.
    EXPECT_EQ(answer.dump(), R"({"created":1,"updated":6,"errors":[]})");

    std::vector<Product> after = products();
    ASSERT_EQ(after.size(), before.size() + 1);
    // The product without any code is created again beside the old one, active this time.
    const auto again = std::ranges::find_if(after, [&](const Product& p) {
        return p.name == "Pan" && std::ranges::find(before, p.id, &Product::id) == before.end();
    });
    ASSERT_NE(again, after.end());
    // The new Pan takes the file's activo value no and its tax Sin impuesto.
    EXPECT_FALSE(again->active);
    EXPECT_EQ(again->tax_category_id, store_.tax_id(0));
    after.erase(again);
    // With the new Pan removed, every other product must equal its earlier state field for field,
    // so the round trip changes nothing it matched.
    EXPECT_EQ(after, before);
}

TEST_F(CatalogCsvCommands, rows_match_by_internal_code_else_first_barcode_else_make_new_products) {
    ProductDraft cafe = store_.draft("Café", {"111"});
    cafe.sku = "CF-1";
    cafe.active = false;
    store_.add(cafe);
    store_.add(store_.draft("Té", {"222"}));
    store_.add(store_.draft("Mate", {"333"}));

    const Json answer = import(
        "nombre;codigo_interno;codigos_barras;unidad;precio\n"
        "Café molido;CF-1;;und;9000\n"  // 2: by code; loses its barcode and, without «activo», becomes active
        "Té verde;;222|224;und;5000\n"    // 3: by first barcode
        "Yerba;NUEVO-1;333;und;7000\n"    // 4: a code that matches nothing is new, whatever its barcodes
        "Sin códigos;;;und;100\n"         // 5: new
        "Sin códigos;;;und;150\n"         // 6: the product row 5 made, by its name
        "Doble;DB-1;;und;100\n"           // 7: new
        "Doble otra vez;DB-1;;und;200\n"  // 8: the product row 7 made
        "Mate;;444|333;und;100\n");       // 9: only the first barcode is looked up
    // Created are rows 5 and 7; updated are rows 2, 3, 6 and 8. Rows 4 and 9 are refused, since a
    // new product would take barcode 333 from Mate.
    EXPECT_EQ(answer["created"], 2);
    EXPECT_EQ(answer["updated"], 4);
    EXPECT_EQ(answer["errors"], Json::parse(R"([
        {"line":4,"message":"El código de barras «333» ya lo tiene «Mate»."},
        {"line":9,"message":"El código de barras «333» ya lo tiene «Mate»."}])"));

    const auto cafe_now = by_sku("CF-1");
    ASSERT_TRUE(cafe_now);
    EXPECT_EQ(cafe_now->name, "Café molido");
    EXPECT_TRUE(cafe_now->barcodes.empty());
    EXPECT_TRUE(cafe_now->active);
    const auto te = store_.repository->find_product_by_barcode("224");
    ASSERT_TRUE(te && *te);
    EXPECT_EQ((*te)->name, "Té verde");
    EXPECT_EQ((*te)->barcodes, (std::vector<std::string>{"222", "224"}));
    EXPECT_EQ(by_sku("DB-1").value_or(Product{}).price, 200);
    EXPECT_EQ(store_.raw().value("SELECT count(*) || ' ' || max(price) FROM products WHERE name = 'Sin códigos'"),
              "1 150");
    // Row 4's refusal leaves NUEVO-1 unstored.
    EXPECT_EQ(by_sku("NUEVO-1"), std::nullopt);

    // A single entry sums the whole import, with no one product as its entity.
    const auto entries = store_.audit_entries->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].user_id, ADMIN_ID);
    EXPECT_EQ(entries[0].action, "catalog.csv_imported");
    EXPECT_EQ(entries[0].entity, "product");
    EXPECT_EQ(entries[0].entity_id, std::nullopt);
    EXPECT_EQ(entries[0].detail, "2 nuevos, 4 actualizados, 2 con error");
}

// Each code-less row matches the one active product of its name, so only the edited price changes.
TEST_F(CatalogCsvCommands, the_export_of_products_without_codes_imported_again_updates_them_and_creates_none) {
    ProductDraft tomate = store_.draft("Tomate chonto");
    tomate.unit = Unit::kg;
    tomate.price = 3000;
    store_.add(tomate);
    store_.add(store_.draft("Cilantro"));
    const std::vector<Product> before = products();

    std::string file = export_csv();
    const std::string old_row = "Tomate chonto;;;kg;3000;";
    ASSERT_NE(file.find(old_row), std::string::npos) << file;
    // Changes only Tomate's price field, 3000 to 3500.
    file.replace(file.find(old_row), old_row.size(), "Tomate chonto;;;kg;3500;");
    EXPECT_EQ(import(file).dump(), R"({"created":0,"updated":2,"errors":[]})");

    std::vector<Product> after = products();
    ASSERT_EQ(after.size(), before.size());
    // The price edited in the file lands on the product the till sells.
    const auto tomate_after = std::ranges::find(after, std::string("Tomate chonto"), &Product::name);
    ASSERT_NE(tomate_after, after.end());
    // Same id as before: the product is updated in place, not replaced.
    EXPECT_EQ(tomate_after->id, std::ranges::find(before, std::string("Tomate chonto"), &Product::name)->id);
    EXPECT_EQ(tomate_after->price, 3500);
}

TEST_F(CatalogCsvCommands, a_row_without_codes_matches_only_the_one_active_code_less_product_of_its_name) {
    store_.add(store_.draft("Mango"));
    store_.add(store_.draft("Mango"));                // two of the name: none is chosen
    store_.add(store_.draft("Papaya", {"770-9"}));     // has a barcode
    ProductDraft guayaba = store_.draft("Guayaba");
    guayaba.active = false;                            // inactive
    store_.add(guayaba);
    ProductDraft lulo = store_.draft("Lulo");
    lulo.sku = "LU-1";                                 // has an internal code
    store_.add(lulo);
    store_.add(store_.draft("Banano"));

    const Json answer = import(
        "nombre;codigo_interno;codigos_barras;unidad;precio\n"
        "Mango;;;und;100\n"
        "Papaya;;;und;100\n"
        "Guayaba;;;und;100\n"
        "Lulo;;;und;100\n"
        "banano;;;und;100\n"         // names are compared exactly
        "  Banano  ;;;und;2500\n");  // after trimming
    // Five rows make new products: Mango has two candidates, Papaya a barcode, Guayaba is
    // inactive, Lulo an internal code, and banano differs in case. Only the trimmed Banano row
    // updates.
    EXPECT_EQ(answer.dump(), R"({"created":5,"updated":1,"errors":[]})");
    // A single Banano at 2500: the lowercase banano is a separate product, and SQL = here is
    // case-sensitive.
    EXPECT_EQ(store_.raw().value("SELECT group_concat(price) FROM products WHERE name = 'Banano'"), "2500");
}

TEST_F(CatalogCsvCommands, codes_are_checked_against_the_rows_saved_before_in_the_same_file) {
    const Json answer = import(
        "nombre;codigo_interno;codigos_barras;unidad;precio\n"
        "A;;111|112;und;100\n"       // 2: new
        "B;B-1;113|112;und;100\n"    // 3: its second barcode is A's
        "C;;ABC;und;100\n"           // 4: new
        "D;;abc;und;100\n"           // 5: new, barcodes differ by case
        "A otra;;111|114;und;100\n"  // 6: A, by first barcode, which gives up 112
        "E;;112;und;100\n"           // 7: new, with the code A gave up
        "F;B-1;111;und;100\n");      // 8: new (B-1 was refused), but 111 is A's
    // Four created (A, C, D, E), one updated (row 6), two refused. Row 8's B-1 matches nothing
    // because row 3 was refused, so row 8 is new and then clashes on 111.
    EXPECT_EQ(answer.dump(), Json::parse(R"({"created":4,"updated":1,"errors":[
        {"line":3,"message":"El código de barras «112» ya lo tiene «A»."},
        {"line":8,"message":"El código de barras «111» ya lo tiene «A otra»."}]})")
                                 .dump());
    EXPECT_EQ(by_sku("B-1"), std::nullopt);
    // Barcodes of the first product with exactly that name, or none.
    const auto barcodes_of = [&](std::string_view name) {
        const auto all = products();
        const auto found = std::ranges::find(all, name, &Product::name);
        return found == all.end() ? std::vector<std::string>{} : found->barcodes;
    };
    EXPECT_EQ(barcodes_of("A otra"), (std::vector<std::string>{"111", "114"}));
    EXPECT_EQ(barcodes_of("E"), std::vector<std::string>{"112"});
    EXPECT_EQ(barcodes_of("D"), std::vector<std::string>{"abc"});
}

TEST_F(CatalogCsvCommands, refused_rows_come_back_by_line_whether_reading_or_saving_refused_them) {
    category("cat-granos", "Granos");
    const std::string long_category(61, 'c');
    const std::string long_name(121, 'n');
    // The header names only some columns, in another order, and missing ones take defaults; an
    // empty tax gives Sin impuesto, as Arroz and Avena show.
    const Json answer = import(
        "nombre;unidad;precio;impuesto;categoria;stock_minimo;controla_stock\n"
        "Arroz;und;100;;GRANOS\n"             // 2
        "Frijol;kg;100;iva 19 %;Legumbres\n"  // 3
        "Lenteja;und;0\n"                     // 4: read
        "Garbanzo;und;100;IVA 99 %\n"         // 5: saved
        "Maíz;und;100;;Cereales;1,5;si\n"     // 6: saved, after making its category
        "Avena;und;100;;cereales\n"           // 7
        "Quinua;und;100;;" +
        long_category +
        "\n"          // 8: saved
        ";und;100\n"  // 9: read
        + long_name +
        ";und;100\n"            // 10: saved
        "\"Cebada;und;100\n");  // 11: read
    // Three saved (Arroz, Frijol, Avena); the other seven rows are each reported on their own
    // line.
    EXPECT_EQ(answer.dump(), Json::parse(R"({"created":3,"updated":0,"errors":[
        {"line":4,"message":"El precio debe ser mayor que cero."},
        {"line":5,"message":"El impuesto «IVA 99 %» no existe."},
        {"line":6,"message":"Un producto que se vende por unidad solo admite stock mínimo entero."},
        {"line":8,"message":"La categoría «)" +
                                         long_category + R"(» pasa de 60 caracteres."},
        {"line":9,"message":"El nombre es obligatorio."},
        {"line":10,"message":"El nombre no puede pasar de 120 caracteres."},
        {"line":11,"message":"La fila no se pudo leer."}]})")
                                 .dump());

    // A category made for a refused row stays, and later rows find it; existing names match without case.
    EXPECT_EQ(store_.raw().value(
                  "SELECT group_concat(name, ', ') FROM (SELECT name FROM categories ORDER BY rowid)"),
              "Granos, Legumbres, Cereales");
    // Joins a product to its category, or '-' when it has none, and to its tax. The name is
    // spliced into the SQL, so it must hold no quote.
    const auto product_line = [&](std::string_view name) {
        return store_.raw().value(
            "SELECT p.name || ' ' || ifnull(c.name, '-') || ' ' || t.name FROM products p "
            "LEFT JOIN categories c ON c.id = p.category_id JOIN tax_categories t ON t.id = "
            "p.tax_category_id "
            "WHERE p.name = '" +
            std::string(name) + "'");
    };
    EXPECT_EQ(product_line("Arroz"), "Arroz Granos Sin impuesto");
    // iva 19 % found IVA 19 % without regard to case, and the import made Legumbres.
    EXPECT_EQ(product_line("Frijol"), "Frijol Legumbres IVA 19 %");
    EXPECT_EQ(product_line("Avena"), "Avena Cereales Sin impuesto");
    EXPECT_EQ(store_.audit_entries->entries().back().detail, "3 nuevos, 0 actualizados, 7 con error");
}

TEST_F(CatalogCsvCommands, a_file_refused_as_a_whole_saves_nothing_and_writes_no_audit_entry) {
    struct Case {
        std::string_view name;
        std::string text;
        std::string_view message;
    };
    // Each case fails before any row is read: no nombre column, the empty file included, or a
    // header that cannot be parsed.
    const Case cases[] = {
        {"empty", "", "El archivo debe tener una columna «nombre»."},
        {"no name column", "producto;unidad;precio\nA;und;1\n",
         "El archivo debe tener una columna «nombre»."},
        {"header unreadable", "\"nombre;unidad;precio\nA;und;1\n",
         "No se pudo leer el encabezado del archivo."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // call keeps the failed result so its validation error can be compared, where ok would
        // fail the test.
        EXPECT_EQ(call("catalog_import_csv", {{"text", c.text}}).error(),
                  AppError::validation(std::string(c.message)));
    }
    EXPECT_TRUE(products().empty());
    EXPECT_TRUE(store_.audit_entries->entries().empty());
}

TEST_F(CatalogCsvCommands, a_header_alone_imports_nothing_and_is_still_audited) {
    // The export's mark and header alone form a valid file.
    EXPECT_EQ(import(BOM + HEADER).dump(), R"({"created":0,"updated":0,"errors":[]})");
    EXPECT_EQ(store_.audit_entries->entries().back().detail, "0 nuevos, 0 actualizados, 0 con error");
}

TEST_F(CatalogCsvCommands, rows_over_many_batches_are_all_saved_around_a_refused_one) {
    std::string text = "nombre;codigo_interno;unidad;precio\n";
    for (int i = 0; i < 450; ++i) {
        text += "Producto " + std::to_string(i) + ";P-" + std::to_string(i) + ";und;" +
                (i == 301 ? "0" : "10") + "\n";
    }
    const Json answer = import(text);
    // All 449 other rows are saved, those after the refused one included.
    EXPECT_EQ(answer["created"], 449);
    EXPECT_EQ(answer["errors"],
              Json::parse(R"([{"line":303,"message":"El precio debe ser mayor que cero."}])"));
    EXPECT_EQ(products().size(), 449u);
    // Importing again finds each product by its P-i code, so all 449 update and none are
    // duplicated.
    EXPECT_EQ(import(text)["updated"], 449);
}

TEST_F(CatalogCsvCommands, a_failed_audit_entry_leaves_the_import_answered_with_its_saved_rows) {
    store_.audit_entries->fail_with(AppError::internal("disco lleno"));
    // The failing audit store does not turn the import into an error; the created count and the
    // saved product stand.
    EXPECT_EQ(call("catalog_import_csv", {{"text", "nombre;unidad;precio\nA;und;1\n"}}).value()["created"], 1);
    EXPECT_EQ(products().size(), 1u);
}

}  // namespace
}  // namespace tarvel
