// The sell page in the program's own window, used with real X key presses and clicks: a barcode scanner
// types its code a key every few milliseconds and Enter into whatever holds the keyboard, and a person
// types an amount at a person's pace. Each test charges the sale and reads it back from the data folder.
#include <gtest/gtest.h>

#include "infrastructure/sqlite_test_database.hpp"
#include "real_window.hpp"
#include "served_program_test.hpp"

namespace tarvel {
namespace {

struct Product {
    std::string name;
    std::string barcode;
    std::int64_t price;
};

const Product RICE{"Arroz Diana 500 g", "7701234567890", 2500};
const Product SUGAR{"Azúcar Manuelita 1 kg", "7702345678901", 4200};

// A text as a JavaScript string.
std::string js(const std::string& text) { return nlohmann::json(text).dump(); }

std::string line_of(const Product& product) { return "cartLine(" + js(product.name) + ")"; }

std::string quantity_is(const Product& product, const std::string& quantity) {
    return line_of(product) + " && text(" + line_of(product) + ".querySelector('.qty')) === " + js(quantity);
}

// A shop with the two products and the drawer open, seeded through the program in browser mode; then its
// window on the same data folder, signed in as the cashier on the sell page with the search field ready.
class WindowTill : public testing::ServedProgramTest {
protected:
    void SetUp() override {
        seed_bound_terminal("window-till", "Tienda");
        serve({});
        ASSERT_EQ(sign_in("ana").envelope["ok"], true);
        const nlohmann::json taxes = value_of("catalog_tax_categories");
        nlohmann::json untaxed;
        for (const auto& tax : taxes) {
            if (tax["rateBp"] == 0) untaxed = tax["id"];
        }
        for (const Product& product : {RICE, SUGAR}) {
            value_of("catalog_save_product",
                     {{"product",
                       {{"id", ""}, {"sku", nullptr}, {"name", product.name},
                        {"barcodes", nlohmann::json::array({product.barcode})}, {"unit", "und"},
                        {"categoryId", nullptr}, {"price", product.price}, {"cost", 0}, {"taxCategoryId", untaxed},
                        {"trackStock", false}, {"minStockMilli", 0}, {"active", true}}}});
        }
        value_of("auth_logout");
        ASSERT_EQ(sign_in("caja").envelope["ok"], true);
        value_of("cash_open", {{"openingFloat", 20000}});
        value_of("auth_logout");
        // Every answer came after its change was stored: the program may go at once.
        server.reset();

        window = std::make_unique<testing::RealWindow>(folder.path());
        ASSERT_TRUE(window->started()) << "the window did not show the page";
        ASSERT_TRUE(window->wait_for("field('Usuario')"));
        ASSERT_TRUE(window->click("field('Usuario')"));
        ASSERT_TRUE(window->wait_for("focused()?.name === 'Usuario'"));
        ASSERT_TRUE(window->type_as_person("caja"));
        ASSERT_TRUE(window->click("field('Contraseña')"));
        ASSERT_TRUE(window->wait_for("focused()?.name === 'Contraseña'"));
        ASSERT_TRUE(window->type_as_person("clave-caja-1"));
        ASSERT_TRUE(window->press("Return"));
        ASSERT_TRUE(window->wait_for("document.querySelector('nav a[href=\"/vender\"]')"));
        ASSERT_TRUE(window->click("document.querySelector('nav a[href=\"/vender\"]')"));
        ASSERT_TRUE(window->wait_for(
            "focused()?.name === 'Buscar producto o escanear código de barras' && !document.activeElement.disabled"));
    }

    // Opens the payment with F9 and pays `tendered` in cash (see pay_in_cash).
    void charge_in_cash(const std::string& tendered) {
        ASSERT_TRUE(window->press("F9"));
        ASSERT_TRUE(window->wait_for("dialog('Cobrar')"));
        pay_in_cash(tendered);
    }

    // In the open payment: `tendered` typed into the cash received as a person types it, then Enter; waits for
    // the sale to be charged.
    void pay_in_cash(const std::string& tendered) {
        ASSERT_TRUE(window->click("field('Efectivo recibido')"));
        ASSERT_TRUE(window->wait_for("focused()?.name === 'Efectivo recibido'"));
        ASSERT_TRUE(window->type_as_person(tendered));
        ASSERT_TRUE(window->press("Return"));
        ASSERT_TRUE(window->wait_for("dialog('Venta cobrada')"));
    }

    // Every stored sale as "<line>, <line> | total <total> | <payment>", in the order they were made.
    std::vector<std::string> stored_sales() {
        testing::RawDatabase database(data_folder());
        return database.column(
            "SELECT (SELECT group_concat(name || ' x' || quantity_milli, ', ') FROM"
            "  (SELECT name, quantity_milli FROM sale_lines WHERE sale_id = s.id ORDER BY line_no))"
            " || ' | total ' || s.total || ' | ' ||"
            " (SELECT group_concat(method || ' ' || amount || ' tendered ' || tendered || ' change ' || change_given,"
            "  ', ') FROM sale_payments WHERE sale_id = s.id)"
            " FROM sales s ORDER BY s.number");
    }

    std::unique_ptr<testing::RealWindow> window;
};

// Escape in the customer picker closes it, from its empty search field at once and after a press that
// empties a search text; the code scanned right after the closing press goes to the sale.
TEST_F(WindowTill, EscapeClosesTheCustomerPickerAndTheScanRightAfterReachesTheSale) {
    struct Case {
        const char* what;
        std::string search_text;
        Product scanned;
    };
    const std::vector<Case> cases{{"an empty search", "", SUGAR}, {"a search text", "Luis", RICE}};
    const std::string picker = "dialog('Cliente de la venta')";
    const std::string picker_search = "field('Buscar cliente', " + picker + ")";
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        ASSERT_TRUE(window->click("[...document.querySelectorAll('button')].find((b) => text(b).endsWith('Cambiar'))"));
        ASSERT_TRUE(window->wait_for(picker + " && focused()?.name === 'Buscar cliente'"));
        if (!each.search_text.empty()) {
            ASSERT_TRUE(window->type_as_person(each.search_text));
            ASSERT_TRUE(window->wait_for(picker_search + ".value === " + js(each.search_text)));
            ASSERT_TRUE(window->press("Escape"));
            ASSERT_TRUE(window->wait_for(picker_search + ".value === ''"));
            EXPECT_TRUE(window->read(picker + " !== null") == true) << "the press that empties the text closed it";
        }
        ASSERT_TRUE(window->scan(each.scanned.barcode, {"Escape"}));
        // Wherever the code went, the page shows it: in the cart, or in the picker's search field.
        ASSERT_TRUE(window->wait_for(line_of(each.scanned) + " || (" + picker_search + "?.value ?? '') !== ''"));
        ASSERT_TRUE(window->read("dialogs().length === 0") == true)
            << "the picker stayed open: " << window->page_state();
        ASSERT_TRUE(window->wait_for(quantity_is(each.scanned, "1")));
    }
    charge_in_cash("10000");
    EXPECT_EQ(stored_sales(), std::vector<std::string>{"Azúcar Manuelita 1 kg x1000, Arroz Diana 500 g x1000 | total "
                                                       "6700 | cash 6700 tendered 10000 change 3300"});
}

// A click on a line's "Agregar uno" adds one; the scan that follows adds its own product once and presses
// nothing.
TEST_F(WindowTill, AScanAfterAClickOnAddOneAddsTheScannedProductOnly) {
    ASSERT_TRUE(window->scan(RICE.barcode));
    ASSERT_TRUE(window->wait_for(quantity_is(RICE, "1")));
    ASSERT_TRUE(window->click(line_of(RICE) + ".querySelector('[aria-label=\"Agregar uno\"]')"));
    ASSERT_TRUE(window->wait_for(quantity_is(RICE, "2")));
    ASSERT_TRUE(window->scan(SUGAR.barcode));
    ASSERT_TRUE(window->wait_for(line_of(SUGAR) + " || " + quantity_is(RICE, "3")));
    charge_in_cash("20000");
    EXPECT_EQ(stored_sales(), std::vector<std::string>{"Arroz Diana 500 g x2000, Azúcar Manuelita 1 kg x1000 | "
                                                       "total 9200 | cash 9200 tendered 20000 change 10800"});
}

// A code scanned while the payment is open never charges by itself and never counts as cash received: its
// product is in the sale that the cashier then charges.
TEST_F(WindowTill, AScanWhilePayingJoinsTheSaleAndChargesNothing) {
    ASSERT_TRUE(window->scan(RICE.barcode));
    ASSERT_TRUE(window->wait_for(quantity_is(RICE, "1")));
    ASSERT_TRUE(window->press("F9"));
    ASSERT_TRUE(window->wait_for("dialog('Cobrar') && focused()?.name === 'Efectivo recibido'"));
    ASSERT_TRUE(window->scan(SUGAR.barcode));
    ASSERT_TRUE(window->wait_for(line_of(SUGAR) + " || dialog('Venta cobrada')"));
    ASSERT_EQ(stored_sales(), std::vector<std::string>{}) << "the scan charged the sale";
    EXPECT_TRUE(window->read("(field('Efectivo recibido')?.value ?? '') === ''") == true)
        << "the code stayed as cash received: " << window->page_state();

    // Whether the payment stayed open with the new total or closed, the cashier charges the sale of two.
    if (window->read("dialog('Cobrar') === null") == true) {
        ASSERT_TRUE(window->press("F9"));
    }
    ASSERT_TRUE(window->wait_for("compact(text(dialog('Cobrar')?.querySelector('.total'))) === 'Totalacobrar$6.700'"));
    pay_in_cash("10000");
    EXPECT_EQ(stored_sales(), std::vector<std::string>{"Arroz Diana 500 g x1000, Azúcar Manuelita 1 kg x1000 | total "
                                                       "6700 | cash 6700 tendered 10000 change 3300"});
}

}  // namespace
}  // namespace tarvel
