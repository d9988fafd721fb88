// "Usuarios" in the program's own window for an administrator who signs in through the web, the web API a
// fake on 127.0.0.1 that ends the session the till holds. The page says so, and the administrator signs
// in to the web again in its dialog with real X key presses, a wrong password first, never signed out
// here; the list then shows where it was refused.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "real_window.hpp"
#include "served_program_test.hpp"
#include "support/fake_web_api.hpp"

namespace tarvel {
namespace {

using testing::FakeReply;
using testing::ReceivedRequest;

constexpr const char* WEB_PASSWORD = "clave-web-wendy";

class WindowUsers : public testing::ServedProgramTest {
  protected:
    void SetUp() override {
        seed_bound_terminal("window-users", "Tienda");
        const std::string wendy = testing::remote_user_json(7, "wendy", "admin", "b1");
        const std::string luz = testing::remote_user_json(8, "luz", "cashier", "b1");
        web.on("POST", "/api/pos/auth", [this, wendy](const ReceivedRequest& request) {
            if (request.body.find(WEB_PASSWORD) == std::string::npos) return FakeReply{401, "", {}};
            const std::string session = std::to_string(++sessions);
            return FakeReply{
                200, testing::login_reply_json(wendy, "access-" + session, "refresh-" + session), {}};
        });
        // The web has ended the first session: its access token and its refresh token are refused.
        web.reply("POST", "/api/pos/auth/refresh", FakeReply{401, "", {}});
        web.reply("POST", "/api/pos/auth/logout", FakeReply{200, "", {}});
        web.on("GET", "/api/pos/users", [wendy, luz](const ReceivedRequest& request) {
            if (request.header("Authorization") != "Bearer access-2") return FakeReply{401, "", {}};
            return FakeReply{200, "[" + wendy + "," + luz + "]", {}};
        });

        window = std::make_unique<testing::RealWindow>(
            folder.path(), std::vector<std::string>{"POS_API_URL=" + web.base_url()});
        ASSERT_TRUE(window->started()) << "the window did not show the page";
    }

    int sign_ins_sent() const {
        int count = 0;
        for (const ReceivedRequest& request : web.requests())
            count += request.path == "/api/pos/auth" ? 1 : 0;
        return count;
    }

    testing::FakeWebApi web;
    std::atomic<int> sessions = 0;
    std::unique_ptr<testing::RealWindow> window;
};

TEST_F(WindowUsers, AWebAdministratorWhoseWebSessionEndedSignsInToTheWebAgainInTheDialog) {
    ASSERT_TRUE(window->sign_in("wendy", WEB_PASSWORD));
    ASSERT_TRUE(window->follow_navigation("/usuarios"));
    ASSERT_TRUE(window->wait_for(
        "text(document.querySelector('main')).includes('Tu sesión de la web terminó. Ingresa de nuevo para "
        "administrar usuarios.')"));
    ASSERT_TRUE(
        window->wait_for("!document.querySelector('.summary') && !text(document.body).includes('Agregar "
                         "usuario') && !text(document.body).includes('entra solo en este equipo')"));

    ASSERT_TRUE(window->click("button('Ingresar de nuevo')"));
    ASSERT_TRUE(window->wait_for("dialog('Ingresar de nuevo') && focused()?.name === 'Contraseña'"));
    ASSERT_TRUE(window->type_as_person("clave-mala"));
    ASSERT_TRUE(window->wait_for("focused()?.value === 'clave-mala'"));
    ASSERT_TRUE(window->press("Return"));
    // Refused as at the sign-in, the keyboard still in the emptied field.
    ASSERT_TRUE(
        window->wait_for("state().alerts.includes('Usuario o contraseña incorrectos.') && "
                         "focused()?.name === 'Contraseña' && focused()?.value === ''"));
    ASSERT_TRUE(window->type_as_person(WEB_PASSWORD));
    ASSERT_TRUE(window->wait_for("focused()?.value === " + nlohmann::json(WEB_PASSWORD).dump()));
    ASSERT_TRUE(window->press("Return"));

    ASSERT_TRUE(
        window->wait_for("!dialog('Ingresar de nuevo') && compact(text(document.querySelector('.summary'))) "
                         "=== 'Equipodelatienda2usuariosUsuariosdelnegocio'"));
    ASSERT_TRUE(
        window->wait_for("text(document.querySelector('main')).includes('Nombre luz') && "
                         "text(document.body).includes('Agregar usuario')"));
    EXPECT_EQ(window->read("location.pathname").value_or(nullptr), "/usuarios");
    EXPECT_EQ(window->read("text(document.querySelector('.display-name'))").value_or(nullptr),
              "Nombre wendy");
    EXPECT_EQ(sign_ins_sent(), 3);
}

}  // namespace
}  // namespace tarvel
