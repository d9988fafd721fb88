// The sell page in the program's own window, used with real X key presses and clicks: a barcode scanner
// types its code a key every few milliseconds and Enter into whatever holds the keyboard, and a person
// types an amount at a person's pace. Each test charges the sale and reads it back from the data folder.
#include <gtest/gtest.h>

#include <functional>

#include "infrastructure/sqlite_test_database.hpp"
#include "real_window.hpp"
#include "served_program_test.hpp"

namespace tarvel {
namespace {

struct Product {
    std::string name;
    std::string barcode;
    std::int64_t price;
    std::string unit = "und";
};

const Product RICE{"Arroz Diana 500 g", "7701234567890", 2500};
const Product SUGAR{"Azúcar Manuelita 1 kg", "7702345678901", 4200};
// Sold by the kilogram: each scan asks its weight in "Cantidad".
const Product CHEESE{"Queso campesino", "7703456789012", 18000, "kg"};
const Product HAM{"Jamón de cerdo", "7704567890123", 24000, "kg"};
// A code of the shop's own, short enough for a busy machine to split into two runs a person could type.
const Product IN_HOUSE{"Empanada de la casa", "204060", 1800};
const Product MILK{"Leche entera 1 L", "7705678901234", 4200};
// A code of four keys, the same as an amount a person types with a keypad's "000" key.
const Product BAG{"Bolsa reutilizable", "5000", 300};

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
        for (const Product& product : {RICE, SUGAR, CHEESE, HAM, IN_HOUSE, MILK, BAG}) {
            value_of("catalog_save_product", {{"product",
                                               {{"id", ""},
                                                {"sku", nullptr},
                                                {"name", product.name},
                                                {"barcodes", nlohmann::json::array({product.barcode})},
                                                {"unit", product.unit},
                                                {"categoryId", nullptr},
                                                {"price", product.price},
                                                {"cost", 0},
                                                {"taxCategoryId", untaxed},
                                                {"trackStock", false},
                                                {"minStockMilli", 0},
                                                {"active", true}}}});
        }
        value_of("auth_logout");
        ASSERT_EQ(sign_in("caja").envelope["ok"], true);
        value_of("cash_open", {{"openingFloat", 20000}});
        value_of("auth_logout");
        // Every answer came after its change was stored: the program may go at once.
        server.reset();

        window = std::make_unique<testing::RealWindow>(folder.path());
        ASSERT_TRUE(window->started()) << "the window did not show the page";
        ASSERT_TRUE(window->sign_in("caja", "clave-caja-1"));
        ASSERT_TRUE(window->wait_for("document.querySelector('nav a[href=\"/vender\"]')"));
        ASSERT_TRUE(window->click("document.querySelector('nav a[href=\"/vender\"]')"));
        ASSERT_TRUE(window->wait_for(
            "focused()?.name === 'Buscar producto o escanear código de barras' && !document.activeElement.disabled"));
    }

    // Scans `product` and opens the payment on it with F9, with the keyboard in the cash received.
    void open_payment_on(const Product& product) {
        ASSERT_TRUE(window->scan(product.barcode));
        ASSERT_TRUE(window->wait_for(quantity_is(product, "1")));
        ASSERT_TRUE(window->press("F9"));
        ASSERT_TRUE(window->wait_for("dialog('Cobrar') && focused()?.name === 'Efectivo recibido'"));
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

    // Waits for "Cantidad" asking the quantity of `product` in `field`, with the keyboard in that field.
    ::testing::AssertionResult quantity_asked(const Product& product, const std::string& field) {
        return window->wait_for("text(dialog('Cantidad')?.querySelector('.product')) === " +
                                js(product.name) + " && focused()?.name === " + js(field));
    }

    // Types `quantity` into the field of the open "Cantidad" as a person does and waits until it shows it.
    void type_quantity(const std::string& quantity, const std::string& field) {
        ASSERT_TRUE(window->type_as_person(quantity));
        ASSERT_TRUE(
            window->wait_for("field(" + js(field) + ", dialog('Cantidad'))?.value === " + js(quantity)));
    }

    // Closes "Venta cobrada" and waits until the sell page has the keyboard again, for the next sale.
    void start_next_sale() {
        ASSERT_TRUE(window->press("Escape"));
        ASSERT_TRUE(window->wait_for("dialogs().length === 0 && focused()?.name === " + js(SEARCH)));
    }

    static constexpr const char* SEARCH = "Buscar producto o escanear código de barras";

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
    open_payment_on(RICE);
    if (HasFatalFailure()) return;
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

// A product sold by the kilogram scanned while "Cantidad" asks another quantity waits for it, and gets its
// own "Cantidad" once that closes, however it closes and wherever it was opened; both are in the sale stored.
TEST_F(WindowTill, AWeighedProductScannedWhileCantidadIsOpenGetsItsOwnCantidad) {
    const std::string weight = "Cantidad (kilogramo)";
    struct Case {
        const char* what;
        // Opens the first "Cantidad" (and scans the ham with it when `ham_scanned_with_it`).
        std::function<void()> open;
        bool ham_scanned_with_it;
        std::string first_field;
        std::string first_quantity;
        std::function<void()> close;
        std::string tendered;
        std::string sale;
    };
    const auto scan_cheese = [&] {
        ASSERT_TRUE(window->scan(CHEESE.barcode));
        ASSERT_TRUE(quantity_asked(CHEESE, weight));
    };
    const auto by_enter = [&] { ASSERT_TRUE(window->press("Return")); };
    const std::vector<Case> cases{
        {"closed by Enter", scan_cheese, false, weight, "0,5", by_enter, "20000",
         "Queso campesino x500, Jamón de cerdo x250 | total 15000 | cash 15000 tendered 20000 change 5000"},
        {"closed by Aceptar", scan_cheese, false, weight, "0,5",
         [&] { ASSERT_TRUE(window->click("button('Aceptar', dialog('Cantidad'))")); }, "20000",
         "Queso campesino x500, Jamón de cerdo x250 | total 15000 | cash 15000 tendered 20000 change 5000"},
        {"closed by Escape", scan_cheese, false, weight, "0,5", [&] { ASSERT_TRUE(window->press("Escape")); },
         "10000", "Jamón de cerdo x250 | total 6000 | cash 6000 tendered 10000 change 4000"},
        {"opened from a line's quantity button",
         [&] {
             ASSERT_TRUE(window->scan(RICE.barcode));
             ASSERT_TRUE(window->wait_for(quantity_is(RICE, "1")));
             ASSERT_TRUE(window->click("button('Cambiar cantidad de " + RICE.name + "')"));
             ASSERT_TRUE(quantity_asked(RICE, "Cantidad (unidad)"));
         },
         false, "Cantidad (unidad)", "3", by_enter, "20000",
         "Arroz Diana 500 g x3000, Jamón de cerdo x250 | total 13500 | cash 13500 tendered 20000 "
         "change 6500"},
        {"inside Cobrar",
         [&] {
             open_payment_on(RICE);
             if (HasFatalFailure()) return;
             ASSERT_TRUE(window->scan(CHEESE.barcode));
             ASSERT_TRUE(quantity_asked(CHEESE, weight));
         },
         false, weight, "0,5", by_enter, "20000",
         "Arroz Diana 500 g x1000, Queso campesino x500, Jamón de cerdo x250 | total 17500 | cash 17500 "
         "tendered 20000 change 2500"},
        {"with the codes sent with no pause",
         [&] {
             ASSERT_TRUE(window->scan(CHEESE.barcode + "\r" + HAM.barcode));
             ASSERT_TRUE(quantity_asked(CHEESE, weight));
         },
         true, weight, "0,5", by_enter, "20000",
         "Queso campesino x500, Jamón de cerdo x250 | total 15000 | cash 15000 tendered 20000 change 5000"},
    };
    std::vector<std::string> expected;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        each.open();
        if (HasFatalFailure()) return;
        if (!each.ham_scanned_with_it) {
            ASSERT_TRUE(window->scan(HAM.barcode));
        }
        type_quantity(each.first_quantity, each.first_field);
        if (HasFatalFailure()) return;
        each.close();
        if (HasFatalFailure()) return;

        ASSERT_TRUE(quantity_asked(HAM, weight)) << "the ham waiting was never asked";
        type_quantity("0,25", weight);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(window->press("Return"));
        ASSERT_TRUE(window->wait_for(line_of(HAM) + " && dialogs().every((title) => title !== 'Cantidad')"));
        if (window->read("dialog('Cobrar') === null") == true) {
            ASSERT_TRUE(window->press("F9"));
        }
        ASSERT_TRUE(window->wait_for("dialog('Cobrar')"));
        pay_in_cash(each.tendered);
        if (HasFatalFailure()) return;
        expected.push_back(each.sale);
        ASSERT_EQ(stored_sales(), expected);
        start_next_sale();
        if (HasFatalFailure()) return;
    }
}

// Notices shown over "Cantidad" and the payment move none of their controls and take no press but on their
// "×": a click on "Cobrar" under them charges. A press begun inside the dialog and released outside it, one
// begun outside and released inside, and a double click on "Cobrar" whose second click lands where the
// shorter "Venta cobrada" leaves the backdrop, close nothing.
TEST_F(WindowTill, NoticesAndStrayPressesOverThePaymentLoseNothing) {
    const std::string places =
        "JSON.stringify([...document.querySelectorAll('dialog[open] :is(button, input):not(.toast *)')]"
        ".map((control) => [named(control), control.getBoundingClientRect()]))";
    // "Cantidad" is short and centred: a notice drawn in its flow would move its buttons by half its height.
    ASSERT_TRUE(window->scan(CHEESE.barcode));
    ASSERT_TRUE(quantity_asked(CHEESE, "Cantidad (kilogramo)"));
    const auto quantity_places = window->read(places);
    ASSERT_TRUE(window->scan("7709999999990"));
    ASSERT_TRUE(window->wait_for("state().notices.length === 1"));
    EXPECT_EQ(window->read(places), quantity_places) << "a notice moved a control of \"Cantidad\"";
    // The notice's "×" takes its press, and "Cantidad" stays.
    ASSERT_TRUE(window->click("button('Cerrar aviso')"));
    ASSERT_TRUE(window->wait_for("state().notices.length === 0 && dialog('Cantidad')"));
    ASSERT_TRUE(window->press("Escape"));
    ASSERT_TRUE(window->wait_for("dialogs().length === 0"));

    const std::string charge_button = "button('Cobrar', dialog('Cobrar'))";
    const auto open_payment_with_cash = [&] {
        open_payment_on(RICE);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(window->type_as_person("5000"));
        ASSERT_TRUE(
            window->wait_for("compact(text(dialog('Cobrar').querySelector('.status'))) === 'Cambio$2.500'"));
    };
    open_payment_with_cash();
    if (HasFatalFailure()) return;

    const auto field = window->middle_of("field('Efectivo recibido', dialog('Cobrar'))");
    ASSERT_TRUE(field);
    const testing::RealWindow::Point outside{30, 360};
    struct Stray {
        const char* what;
        testing::RealWindow::Point from;
        testing::RealWindow::Point to;
    };
    for (const Stray& stray : {Stray{"pressed on the cash field, released outside", *field, outside},
                               Stray{"pressed outside, released on the cash field", outside, *field}}) {
        SCOPED_TRACE(stray.what);
        ASSERT_TRUE(window->drag(stray.from, stray.to));
        ASSERT_TRUE(window->settle_pointer());
        ASSERT_TRUE(window->read("dialog('Cobrar') !== null") == true) << "the press closed the payment";
    }

    const auto places_before = window->read(places);
    for (const std::string code : {"7709999999991", "7709999999992"}) {
        ASSERT_TRUE(window->scan(code));
        ASSERT_TRUE(window->wait_for("state().notices.some((notice) => notice.includes(" + js(code) + "))"));
    }
    EXPECT_EQ(window->read(places), places_before) << "a notice moved a control of the payment";
    ASSERT_TRUE(window->click("button('Cerrar aviso')"));
    ASSERT_TRUE(window->wait_for("state().notices.length === 1 && dialog('Cobrar')"));
    const auto charge = window->middle_of(charge_button);
    ASSERT_TRUE(charge);
    const std::string notice_over_charge =
        "[...document.querySelectorAll('.toast')].some((notice) => {"
        " const box = notice.getBoundingClientRect(); const [x, y] = [" + std::to_string(charge->x) + ", " +
        std::to_string(charge->y) +
        "]; return box.left <= x && x <= box.right && box.top <= y && y <= box.bottom; })";
    ASSERT_TRUE(window->read(notice_over_charge) == true)
        << "no notice is over \"Cobrar\": " << window->page_state();
    ASSERT_TRUE(window->click_at(*charge));
    ASSERT_TRUE(window->wait_for("dialog('Venta cobrada')"));
    std::vector<std::string> expected{
        "Arroz Diana 500 g x1000 | total 2500 | cash 2500 tendered 5000 change 2500"};
    EXPECT_EQ(stored_sales(), expected);
    start_next_sale();
    if (HasFatalFailure()) return;

    // A person's slow double click: the sale is mostly stored before its second click, which then lands on
    // the backdrop beside the shorter "Venta cobrada".
    open_payment_with_cash();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(window->click_at(*charge, 2, 300));
    ASSERT_TRUE(window->settle_pointer());
    ASSERT_TRUE(window->wait_for("dialog('Venta cobrada') || dialogs().length === 0"));
    EXPECT_TRUE(window->read("dialog('Venta cobrada') !== null") == true)
        << "the double click closed \"Venta cobrada\": " << window->page_state();
    expected.push_back(expected.front());
    EXPECT_EQ(stored_sales(), expected);
}

// A scan whose keys a busy machine held up once (after its first key, in its middle, right before Enter) is
// one scan wherever the keyboard is: in the empty search field, with "Cantidad" open and with "Cobrar" open
// it adds its product whole, leaves the field as it was and charges nothing.
TEST_F(WindowTill, AScanHeldUpOnceIsOneScanWhereverTheKeyboardIs) {
    struct Pause {
        const char* where;
        std::size_t keys_before;
        std::chrono::milliseconds length;
    };
    // A hold-up of those seen under load (51 to 308 ms), leaving the machine room to add its own delay without
    // going past the longest a scan may hold, 500 ms (the browser tests try those, with the keys' own time
    // stamps).
    constexpr std::chrono::milliseconds length(200);
    const std::vector<Pause> pauses{{"after the first key", 1, length},
                                    {"in the middle", 7, length},
                                    {"before Enter", SUGAR.barcode.size(), length}};
    const std::string weight = "Cantidad (kilogramo)";
    const std::string sugars = std::to_string(pauses.size());
    const std::string cash = "field('Efectivo recibido', dialog('Cobrar'))";
    struct Place {
        const char* what;
        std::function<void()> open;
        // Holds once the page has handled the `count`-th scan, and then holds on.
        std::function<std::string(std::size_t count)> scanned;
        // What must hold after each scan.
        std::string as_it_was;
        std::function<void()> charge;
        std::string sale;
    };
    const std::vector<Place> places{
        {"the empty search field", [] {},
         [&](std::size_t count) {
             return quantity_is(SUGAR, std::to_string(count)) + " || state().notices.length > 0";
         },
         "state().notices.length === 0 && focused()?.name === " + js(SEARCH) + " && focused().value === ''",
         [&] { charge_in_cash("20000"); },
         "Azúcar Manuelita 1 kg x" + sugars + "000 | total 12600 | cash 12600 tendered 20000 change 7400"},
        {"Cantidad",
         [&] {
             ASSERT_TRUE(window->scan(CHEESE.barcode));
             ASSERT_TRUE(quantity_asked(CHEESE, weight));
         },
         // The sugars wait for "Cantidad" to close.
         [](std::size_t) { return std::string("scanEnded"); },
         "(() => { const quantity = field(" + js(weight) + ", dialog('Cantidad')); return quantity === "
         "document.activeElement && quantity.value === '1' && quantity.selectionStart === 0 && "
         "quantity.selectionEnd === 1; })()",
         [&] {
             type_quantity("0,5", weight);
             if (HasFatalFailure()) return;
             ASSERT_TRUE(window->press("Return"));
             ASSERT_TRUE(window->wait_for(quantity_is(SUGAR, sugars)));
             charge_in_cash("30000");
         },
         "Queso campesino x500, Azúcar Manuelita 1 kg x" + sugars +
             "000 | total 21600 | cash 21600 tendered 30000 change 8400"},
        {"Cobrar",
         [&] {
             open_payment_on(RICE);
             if (HasFatalFailure()) return;
             ASSERT_TRUE(window->type_as_person("30000"));
             ASSERT_TRUE(
                 window->wait_for("compact(text(dialog('Cobrar').querySelector('.status'))) === 'Cambio$27.500'"));
         },
         [&](std::size_t count) {
             return quantity_is(SUGAR, std::to_string(count)) + " || dialog('Venta cobrada')";
         },
         "dialogs().join() === 'Cobrar' && " + cash + ".value === '30.000' && focused()?.name === 'Efectivo recibido'",
         [&] {
             ASSERT_TRUE(window->press("Return"));
             ASSERT_TRUE(window->wait_for("dialog('Venta cobrada')"));
         },
         "Arroz Diana 500 g x1000, Azúcar Manuelita 1 kg x" + sugars +
             "000 | total 15100 | cash 15100 tendered 30000 change 14900"},
    };
    std::vector<std::string> expected;
    for (const Place& place : places) {
        SCOPED_TRACE(place.what);
        place.open();
        if (HasFatalFailure()) return;
        for (std::size_t index = 0; index < pauses.size(); ++index) {
            const Pause& pause = pauses[index];
            SCOPED_TRACE(std::string("a pause of ") + std::to_string(pause.length.count()) + " ms " + pause.where);
            ASSERT_TRUE(window->scan_paused(SUGAR.barcode, pause.keys_before, pause.length));
            ASSERT_TRUE(window->wait_for(place.scanned(index + 1)));
            ASSERT_TRUE(window->read(place.as_it_was) == true) << "the scan was split: " << window->page_state();
            ASSERT_EQ(stored_sales(), expected) << "the scan charged the sale";
        }
        place.charge();
        if (HasFatalFailure()) return;
        expected.push_back(place.sale);
        ASSERT_EQ(stored_sales(), expected);
        start_next_sale();
        if (HasFatalFailure()) return;
    }
}

// A scan whose Enter a busy machine holds up 300 ms after its digits, in "Cobrar" with the cash typed, adds its
// product and charges nothing; the sale the cashier then charges holds it and the cash typed.
TEST_F(WindowTill, AScanWhoseEnterComesLateInCobrarAddsItsProductAndChargesNothing) {
    open_payment_on(RICE);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(window->type_as_person("30000"));
    ASSERT_TRUE(window->wait_for("compact(text(dialog('Cobrar').querySelector('.status'))) === 'Cambio$27.500'"));
    ASSERT_TRUE(window->scan_paused(SUGAR.barcode, SUGAR.barcode.size(), std::chrono::milliseconds(300)));
    // The sugar is added on the scan's Enter; an Enter taken for the cashier's would charge instead.
    ASSERT_TRUE(window->wait_for(quantity_is(SUGAR, "1") + " || dialog('Venta cobrada')"));
    ASSERT_EQ(stored_sales(), std::vector<std::string>{}) << "the scan charged the sale";
    EXPECT_TRUE(window->read("dialogs().join() === 'Cobrar' && field('Efectivo recibido', dialog('Cobrar')).value === "
                             "'30.000' && compact(text(dialog('Cobrar').querySelector('.total'))) === "
                             "'Totalacobrar$6.700'") == true)
        << "the scan changed the payment: " << window->page_state();

    ASSERT_TRUE(window->press("Return"));
    ASSERT_TRUE(window->wait_for("dialog('Venta cobrada')"));
    EXPECT_EQ(stored_sales(), std::vector<std::string>{"Arroz Diana 500 g x1000, Azúcar Manuelita 1 kg x1000 | total "
                                                       "6700 | cash 6700 tendered 30000 change 23300"});
}

// A code of the shop's own that a busy machine splits into two runs of three keys, 150 ms apart, inside "Cobrar":
// its pace is a person's, but the catalogue names it, so it adds its product and charges nothing. The
// cashier's "6" and a keypad's "000" then name nothing, and their Enter, held for the lookup, charges.
TEST_F(WindowTill, AShortCodeSplitInTwoInCobrarAddsItsProductAndAPersonsAmountThenCharges) {
    open_payment_on(RICE);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(window->scan_paused(IN_HOUSE.barcode, 3, std::chrono::milliseconds(150)));
    ASSERT_TRUE(window->wait_for(quantity_is(IN_HOUSE, "1") + " || dialog('Venta cobrada')"));
    ASSERT_EQ(stored_sales(), std::vector<std::string>{}) << "the scan charged the sale";
    EXPECT_TRUE(window->read("dialogs().join() === 'Cobrar' && field('Efectivo recibido', dialog('Cobrar')).value === "
                             "'' && compact(text(dialog('Cobrar').querySelector('.total'))) === 'Totalacobrar$4.300'") ==
                true)
        << "the scan changed the payment: " << window->page_state();

    ASSERT_TRUE(window->type_as_person("6"));
    // A keypad's "000" key and Enter, at a scanner's pace.
    ASSERT_TRUE(window->scan("000"));
    ASSERT_TRUE(window->wait_for("dialog('Venta cobrada') || state().notices.length > 0"));
    EXPECT_EQ(stored_sales(), std::vector<std::string>{"Arroz Diana 500 g x1000, Empanada de la casa x1000 | total 4300 | "
                                                       "cash 4300 tendered 6000 change 1700"})
        << window->page_state();
}

// An amount typed with a keypad's "000" key is cash received, also where its last keys are a product's code.
TEST_F(WindowTill, AnAmountTypedWithAKeypadsThousandsKeyInCobrarPaysItAndAddsNoProduct) {
    open_payment_on(MILK);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(window->type_with_keypad("15", "000"));
    ASSERT_TRUE(window->wait_for("dialog('Venta cobrada') || state().notices.length > 0"));
    EXPECT_EQ(stored_sales(), std::vector<std::string>{"Leche entera 1 L x1000 | total 4200 | cash 4200 tendered 15000 "
                                                       "change 10800"})
        << window->page_state();
}

// A code scanned behind a name typed in the search field is looked up as itself; a name typed and Enter
// pressed at once pick the product named; a code scanned while the receipt of the sale just charged shows
// starts the next sale once the receipt closes, and closes "Venta cobrada" too.
TEST_F(WindowTill, TheSearchFieldAndTheReceiptTakeWhatTheCashierMeant) {
    ASSERT_TRUE(window->type_as_person("arr"));
    ASSERT_TRUE(
        window->wait_for("document.querySelector('[role=\"listbox\"]') && focused()?.value === 'arr'"));
    ASSERT_TRUE(window->scan(SUGAR.barcode));
    ASSERT_TRUE(window->wait_for(line_of(SUGAR) + " || state().notices.length > 0"));
    ASSERT_TRUE(window->read("state().notices.length === 0 && focused()?.value === ''") == true)
        << "the code was joined to the name: " << window->page_state();

    // Enter comes a person's key after the last letter, before the search for the name is due.
    ASSERT_TRUE(window->type_as_person("arroz\r"));
    ASSERT_TRUE(window->wait_for(line_of(RICE) + " || state().notices.length > 0"));
    ASSERT_TRUE(window->read(quantity_is(RICE, "1")) == true)
        << "the name was not taken: " << window->page_state();
    charge_in_cash("10000");
    if (HasFatalFailure()) return;

    ASSERT_TRUE(window->click("button('Ver comprobante')"));
    ASSERT_TRUE(window->wait_for("dialog('Comprobante')?.querySelector('[aria-label=\"Documento\"]')"));
    ASSERT_TRUE(window->scan(SUGAR.barcode));
    ASSERT_TRUE(window->press("Escape"));
    ASSERT_TRUE(window->wait_for(quantity_is(SUGAR, "1")));
    ASSERT_TRUE(window->wait_for("dialogs().length === 0"));
    charge_in_cash("5000");
    EXPECT_EQ(stored_sales(),
              (std::vector<std::string>{"Azúcar Manuelita 1 kg x1000, Arroz Diana 500 g x1000 | total "
                                        "6700 | cash 6700 tendered 10000 change 3300",
                                        "Azúcar Manuelita 1 kg x1000 | total 4200 | cash 4200 tendered "
                                        "5000 change 800"}));
}

}  // namespace
}  // namespace tarvel
