// The shop's pages in the program's own window, used with real X key presses and clicks: an administrator
// reaches the sales from the navigation (the window has no address bar) and voids a cashier's earlier
// sale, and a notice's "×" leaves the keyboard where it was. Each test reads what it did back from the data
// folder.
#include <gtest/gtest.h>

#include <functional>

#include "infrastructure/sqlite_test_database.hpp"
#include "real_window.hpp"
#include "served_program_test.hpp"

namespace tarvel {
namespace {

std::string js(const std::string& text) { return nlohmann::json(text).dump(); }

constexpr const char* RICE = "Arroz Diana 500 g";
constexpr const char* RICE_CODE = "7701234567890";
// Sold by the kilogram: its scan asks the weight in "Cantidad".
constexpr const char* CHEESE = "Queso campesino";
constexpr const char* CHEESE_CODE = "7703456789012";
constexpr const char* UNKNOWN_CODE = "7709999999990";
constexpr const char* SEARCH = "Buscar producto o escanear código de barras";

// A shop with the rice and the cheese, the drawer opened by the cashier and one rice sold from it in cash,
// made through the program in browser mode; then its window on the same data folder, on the sign-in card.
class WindowShop : public testing::ServedProgramTest {
protected:
    void SetUp() override {
        seed_bound_terminal("window-shop", "Tienda");
        serve({});
        ASSERT_EQ(sign_in("ana").envelope["ok"], true);
        const nlohmann::json rice = save_product(RICE, nlohmann::json::array({RICE_CODE}), "und", 2500);
        save_product(CHEESE, nlohmann::json::array({CHEESE_CODE}), "kg", 18000);
        value_of("auth_logout");
        ASSERT_EQ(sign_in("caja").envelope["ok"], true);
        value_of("cash_open", {{"openingFloat", 20000}});
        const Answer sold = sell(rice, 1000, 2500);
        ASSERT_EQ(sold.envelope["ok"], true) << sold.envelope.dump();
        earlier_receipt = sold.envelope["value"]["receiptNo"];
        value_of("auth_logout");
        // Every answer came after its change was stored: the program may go at once.
        server.reset();

        window = std::make_unique<testing::RealWindow>(folder.path());
        ASSERT_TRUE(window->started()) << "the window did not show the page";
    }

    std::vector<std::string> column(const std::string& sql) {
        testing::RawDatabase database(data_folder());
        return database.column(sql);
    }

    std::string earlier_receipt;
    std::unique_ptr<testing::RealWindow> window;
};

TEST_F(WindowShop, AnAdministratorVoidsACashiersEarlierSaleFromVentas) {
    ASSERT_TRUE(window->sign_in("ana", "clave-ana-1"));
    ASSERT_TRUE(window->follow_navigation("/ventas"));
    const std::string row =
        "[...document.querySelectorAll('tbody tr')].find((row) => text(row).includes(" + js(earlier_receipt) + "))";
    ASSERT_TRUE(window->wait_for(row));
    ASSERT_TRUE(window->click(row));
    ASSERT_TRUE(window->wait_for("dialog('Comprobante')?.querySelector('[aria-label=\"Documento\"]')"));
    ASSERT_TRUE(window->click("button('Anular venta', dialog('Comprobante'))"));
    ASSERT_TRUE(window->wait_for("focused()?.name === 'Motivo de la anulación'"));
    ASSERT_TRUE(window->type_as_person("Cobrada dos veces"));
    ASSERT_TRUE(window->wait_for("focused()?.value === 'Cobrada dos veces'"));
    ASSERT_TRUE(window->press("Return"));
    ASSERT_TRUE(window->wait_for("state().notices.some((notice) => notice.startsWith('Venta anulada.'))"));
    ASSERT_TRUE(window->wait_for("text(" + row + ").includes('Anulada')"));
    EXPECT_EQ(column("SELECT s.receipt_no || ' | ' || v.reason || ' | by ' || u.username || ' | refund ' || "
                     "v.cash_refund FROM sale_voids v JOIN sales s ON s.id = v.sale_id JOIN users u ON u.id = "
                     "v.user_id"),
              std::vector<std::string>{earlier_receipt + " | Cobrada dos veces | by ana | refund 2500"});
}

// A notice's "×" pressed with the mouse leaves the keyboard in the field that had it, with its text and
// selection: the weight typed next in "Cantidad" replaces the one selected, the cash typed next in the
// payment joins the amount, and with no dialog open the name typed next goes to the search field. The
// sale charged at the end holds what was typed.
TEST_F(WindowShop, ANoticesCloseLeavesTheKeyboardInTheFieldThatHadIt) {
    ASSERT_TRUE(window->sign_in("caja", "clave-caja-1"));
    ASSERT_TRUE(window->follow_navigation("/vender"));
    ASSERT_TRUE(window->wait_for("focused()?.name === " + js(SEARCH) + " && !document.activeElement.disabled"));

    // The focused field, its text and its selection.
    const std::string keyboard =
        "(() => { const field = document.activeElement; return { name: named(field), value: field.value ?? null,"
        " selection: [field.selectionStart ?? null, field.selectionEnd ?? null] }; })()";
    struct Case {
        const char* what;
        std::function<void()> open;
        std::string field;
        std::string typed;
        std::string done;
    };
    const std::vector<Case> cases{
        {"no dialog", [] {}, SEARCH, "arroz\r",
         "text(cartLine(" + js(RICE) + ")?.querySelector('.qty')) === '1'"},
        {"Cantidad",
         [&] {
             ASSERT_TRUE(window->scan(CHEESE_CODE));
             ASSERT_TRUE(window->wait_for("dialog('Cantidad') && focused()?.name === 'Cantidad (kilogramo)'"));
         },
         "Cantidad (kilogramo)", "2\r", "cartLine(" + js(CHEESE) + ") && dialogs().length === 0"},
        {"Cobrar",
         [&] {
             ASSERT_TRUE(window->press("F9"));
             ASSERT_TRUE(window->wait_for("dialog('Cobrar') && focused()?.name === 'Efectivo recibido'"));
             ASSERT_TRUE(window->type_as_person("4"));
             ASSERT_TRUE(window->wait_for("focused()?.value === '4'"));
             // The scan comes once the cashier's key is over: within 500 ms of it, the key would be the code's first.
             const auto typed_at = window->read("performance.now()");
             ASSERT_TRUE(typed_at && typed_at->is_number());
             ASSERT_TRUE(window->wait_for("performance.now() > " + std::to_string(typed_at->get<double>() + 600)));
         },
         "Efectivo recibido", "0000\r", "dialog('Venta cobrada') !== null"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        each.open();
        if (HasFatalFailure()) return;
        const auto opened = window->read(keyboard);
        ASSERT_TRUE(window->scan(UNKNOWN_CODE));
        ASSERT_TRUE(window->wait_for("state().notices.length === 1 && focused()?.name === " + js(each.field)));
        const auto before = window->read(keyboard);
        // A dialog's field keeps no key of a scan, unless the machine paused the scanner long enough to make
        // them typing: not this test's case. The search field keeps a code not found, selected.
        if (each.field != SEARCH) {
            ASSERT_EQ(before, opened) << "the scan's keys stayed in the field: " << window->page_state();
        }
        ASSERT_TRUE(window->click("button('Cerrar aviso')"));
        ASSERT_TRUE(window->wait_for("state().notices.length === 0"));
        EXPECT_EQ(window->read(keyboard), before) << "the press moved the keyboard: " << window->page_state();
        ASSERT_TRUE(window->type_as_person(each.typed));
        ASSERT_TRUE(window->wait_for(each.done));
    }
    EXPECT_EQ(column("SELECT (SELECT group_concat(name || ' x' || quantity_milli, ', ') FROM (SELECT name, "
                     "quantity_milli FROM sale_lines WHERE sale_id = s.id ORDER BY line_no)) || ' | tendered ' || "
                     "p.tendered FROM sales s JOIN sale_payments p ON p.sale_id = s.id ORDER BY s.number"),
              (std::vector<std::string>{RICE + std::string(" x1000 | tendered 2500"),
                                        RICE + std::string(" x1000, ") + CHEESE + " x2000 | tendered 40000"}));
}

}  // namespace
}  // namespace tarvel
