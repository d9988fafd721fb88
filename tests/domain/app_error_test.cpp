/*
 * Tests the AppError factories: the code and user message each kind produces, the debug_string
 * form that names the kind and escapes its text, and the wording of too_many_attempts. A fixture
 * captures log lines to check to_error_response. That function logs the detail of an internal
 * error, shows only a generic message for it, and logs nothing for the other kinds.
 */
#include "domain/app_error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/log.hpp"

namespace tarvel {
namespace {

TEST(TooManyAttemptsMessage, TellsSecondsUpTo59AndRoundsMinutesUp) {
    struct Case {
        std::int64_t seconds;
        std::string tail;
    };
    // Waits up to 59 are given in seconds. From 60 on they are minutes rounded up: 60 gives "1
    // minuto", 61 gives 2 and 120 stays 2. A negative value is printed in seconds as it is.
    const Case cases[] = {
        {0, "0 segundos."},   {45, "45 segundos."}, {59, "59 segundos."},   {60, "1 minuto."},
        {61, "2 minutos."},   {120, "2 minutos."},  {121, "3 minutos."},    {300, "5 minutos."},
        {-5, "-5 segundos."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(AppError::too_many_attempts(c.seconds).user_message(),
                  "Demasiados intentos fallidos. Inténtalo de nuevo en " + c.tail);
    }
}

TEST(AppErrorCodes, EachKindHasItsCodeAndMessage) {
    struct Case {
        AppError error;
        std::string code;
        std::string message;
    };
    // validation and disk_full pass their text through as the message, even an empty one. internal
    // hides its detail behind a fixed message.
    const Case cases[] = {
        {AppError::invalid_credentials(), "invalid_credentials", "Usuario o contraseña incorrectos."},
        {AppError::account_disabled(), "account_disabled",
         "Esta cuenta está desactivada. Consulta con un administrador."},
        {AppError::not_authenticated(), "not_authenticated", "Inicia sesión para continuar."},
        {AppError::forbidden(), "forbidden", "No tienes permiso para esta acción."},
        {AppError::web_only(), "web_only", "Este usuario administra el sistema desde la web."},
        {AppError::other_business(), "other_business",
         "Este equipo pertenece a otro negocio. Ingresa con un usuario de este negocio."},
        {AppError::validation("El nombre es obligatorio."), "validation", "El nombre es obligatorio."},
        {AppError::validation(""), "validation", ""},
        {AppError::internal("disk I/O error"), "internal",
         "Ocurrió un error inesperado. Inténtalo de nuevo."},
        // Told apart inside the program; the page knows it as any refusal it shows as written.
        {AppError::disk_full("No hay espacio suficiente en el disco para guardar los cambios."), "validation",
         "No hay espacio suficiente en el disco para guardar los cambios."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.error.code(), c.code);
        EXPECT_EQ(c.error.user_message(), c.message);
    }
}

TEST(AppErrorDebugString, NamesTheKindAndQuotesItsText) {
    EXPECT_EQ(AppError::forbidden().debug_string(), "Forbidden");
    // Quotes, backslashes, tabs and line breaks in the text are escaped inside the quoted form.
    EXPECT_EQ(AppError::validation("dice \"hola\"\n").debug_string(), R"(Validation("dice \"hola\"\n"))");
    EXPECT_EQ(AppError::internal("a\\b\tc").debug_string(), R"(Internal("a\\b\tc"))");
    EXPECT_EQ(AppError::disk_full("Sin espacio.").debug_string(), R"(DiskFull("Sin espacio."))");
    // Kinds without text print only their name, while too_many_attempts prints its field name and
    // value.
    EXPECT_EQ(AppError::too_many_attempts(42).debug_string(), "TooManyAttempts { retry_after_secs: 42 }");
}

class ErrorResponseTest : public ::testing::Test {
protected:
    // The sink is installed per test and cleared in TearDown, so captured lines never outlive the
    // fixture.
    void SetUp() override {
        set_log_sink([this](std::string_view line) { lines.emplace_back(line); });
    }
    void TearDown() override { set_log_sink(nullptr); }
    std::vector<std::string> lines;
};

TEST_F(ErrorResponseTest, InternalIsLoggedWithItsDetailButNeverShown) {
    const ErrorResponse response = to_error_response(AppError::internal("no such table: sales"));
    EXPECT_EQ(response.code, "internal");
    EXPECT_EQ(response.message, "Ocurrió un error inesperado. Inténtalo de nuevo.");
    ASSERT_EQ(lines.size(), 1u);
    // The log line carries the raw detail, while the response keeps the generic message.
    EXPECT_EQ(lines[0], "error interno: no such table: sales");
}

TEST_F(ErrorResponseTest, OtherKindsLogNothing) {
    // disk_full answers with the validation code and its own text, exactly like validation, and
    // neither kind writes a log line.
    for (const AppError& error :
         {AppError::validation("Falta el nombre."), AppError::disk_full("Falta el nombre.")}) {
        SCOPED_TRACE(error.debug_string());
        const ErrorResponse response = to_error_response(error);
        EXPECT_EQ(response.code, "validation");
        EXPECT_EQ(response.message, "Falta el nombre.");
    }
    EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace tarvel
