/*
 * Exercises the business_get and business_save_settings handlers by finding each in
 * business_commands(), building a CommandCall over a StateRegistry that holds an AuthService and a
 * BusinessState wired to in-memory fakes, and running the body the handler returns. Handling has
 * two stages: the handler parses the arguments and may refuse with a text before any body exists,
 * then the body answers a Result carrying an AppError. Sign-in decides which role reaches the
 * body, and the fake audit repository shows whether a save was recorded.
 */
#include "presentation/business_commands.hpp"

#include <gtest/gtest.h>

#include <string>

#include "application/auth_service.hpp"
#include "application/business_state.hpp"
#include "fakes/fake_audit_repository.hpp"
#include "fakes/fake_business_repository.hpp"
#include "fakes/fake_clock.hpp"
#include "fakes/fake_id_generator.hpp"
#include "fakes/fake_password_hasher.hpp"
#include "fakes/fake_remembered_session_store.hpp"
#include "fakes/fake_session_repository.hpp"
#include "fakes/fake_task_lane.hpp"
#include "fakes/fake_terminal_repository.hpp"
#include "fakes/fake_terminal_settings_repository.hpp"
#include "fakes/fake_token_generator.hpp"
#include "fakes/fake_user_repository.hpp"

namespace tarvel {
namespace {

class BusinessCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The terminal context gets the same business repository and clock as BusinessState, so a
        // business set on the fake later is visible to business_get.
        auto terminal = std::make_shared<TerminalContext>(
            TerminalContext{"term-1", std::make_shared<FakeTerminalRepository>(), businesses, clock, nullptr});
        auth = std::make_shared<AuthService>(users, std::make_shared<FakeSessionRepository>(),
                                             std::make_shared<FakePasswordHasher>(),
                                             std::make_shared<FakeTokenGenerator>(),
                                             std::make_shared<FakeRememberedSessionStore>(),
                                             std::make_shared<FakeTaskLane>(FakeTaskLane::Mode::RunsAtOnce), terminal,
                                             nullptr, nullptr);
        auto audit_log = std::make_shared<AuditLog>("term-1", audit, clock, std::make_shared<FakeIdGenerator>());
        states.manage(auth);
        states.manage(std::make_shared<BusinessState>(BusinessState{businesses, settings, audit_log, clock}));
        // Id 1 is the admin with password "a", id 2 the cashier with password "c"; the audit check
        // expects user id 1.
        users->put(User{1, "biz-1", "admin", "Admin", Role::Admin, FakePasswordHasher::hash_of("a"), true, {}});
        users->put(User{2, "biz-1", "caja", "Caja", Role::Cashier, FakePasswordHasher::hash_of("c"), true, {}});
    }

    void sign_in(std::string_view name, std::string_view password) {
        // ASSERT_TRUE inside a void helper only returns from the helper, so a failed login marks
        // the test failed while the caller keeps running.
        ASSERT_TRUE(auth->login(name, password, RememberSession::No));
    }

    // The outer error is text, either the handler's argument refusal or "no such command"; the
    // inner Result carries the body's AppError. Shape refusals are read with .error(), body
    // refusals with ->error().
    Read<Result<Json>> call(std::string_view name, const Json& args) {
        for (const CommandEntry& entry : business_commands()) {
            if (entry.name != name) continue;
            const CommandCall command_call(name, args, states);
            auto body = entry.handler(command_call);
            // An argument refusal stops here, before any body is built or run, so it leaves no
            // audit row.
            if (!body) return std::unexpected(body.error());
            return (*body)();
        }
        return std::unexpected("no such command");
    }
    // Flattens both layers into one Result; an argument refusal is recorded as a failure and
    // becomes AppError::internal("rejected").
    Result<Json> save(const Json& settings_json) {
        auto answer = call("business_save_settings", Json{{"settings", settings_json}});
        EXPECT_TRUE(answer) << answer.error();
        return answer ? *answer : std::unexpected(AppError::internal("rejected"));
    }

    std::shared_ptr<FakeUserRepository> users = std::make_shared<FakeUserRepository>();
    std::shared_ptr<FakeBusinessRepository> businesses = std::make_shared<FakeBusinessRepository>();
    std::shared_ptr<FakeTerminalSettingsRepository> settings = std::make_shared<FakeTerminalSettingsRepository>();
    std::shared_ptr<FakeAuditRepository> audit = std::make_shared<FakeAuditRepository>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<AuthService> auth;
    StateRegistry states;
};

// Builds the object form with autoPrint false; the printer defaults to JSON null.
Json settings_json(std::string paper, std::string series, Json printer = nullptr) {
    return Json{{"paper", paper}, {"series", series}, {"autoPrint", false}, {"printerName", printer}};
}

// Each case either saves and echoes the normalized settings, which business_get must read back, or
// is refused with one validation text and no new audit row.
TEST_F(BusinessCommandsTest, SaveSettingsRefusesEachBadFieldWithItsText) {
    const std::string series_text = "La serie debe tener de 1 a 6 letras o números.";
    const std::string paper_text = "Elige un formato de comprobante válido.";
    const std::string printer_text = "El nombre de la impresora es demasiado largo.";
    struct Case {
        std::string_view name;
        Json input;
        std::optional<std::string> refusal;
        Json answer;
    };
    // Worked cases: " ab1 " is trimmed and upper-cased to "AB1"; "aß" becomes "ASS", so "ABCDEß"
    // grows to seven characters and is refused, showing the limit of 6 applies after upper-casing.
    // A printer of blanks, including U+3000, becomes null; 120 characters pass, 121 after trimming
    // fail. Paper must match exactly, and a case bad in all three fields gets only the paper text.
    const Case cases[] = {
        {"series trimmed and upper-cased", settings_json("pdf", " ab1 "), {},
         Json::parse(R"({"paper":"pdf","series":"AB1","autoPrint":false,"printerName":null})")},
        {"sharp s becomes SS", settings_json("thermal58", "aß"), {},
         Json::parse(R"({"paper":"thermal58","series":"ASS","autoPrint":false,"printerName":null})")},
        {"six characters", settings_json("thermal80", "ABCDEF", " Epson "), {},
         Json::parse(R"({"paper":"thermal80","series":"ABCDEF","autoPrint":false,"printerName":"Epson"})")},
        {"blank printer is none", settings_json("pdf", "A", " \u3000 "), {},
         Json::parse(R"({"paper":"pdf","series":"A","autoPrint":false,"printerName":null})")},
        {"printer of 120 characters", settings_json("pdf", "A", std::string(120, 'x')), {},
         Json{{"paper", "pdf"}, {"series", "A"}, {"autoPrint", false}, {"printerName", std::string(120, 'x')}}},
        {"paper in capitals", settings_json("PDF", "A"), paper_text, nullptr},
        {"paper with a blank", settings_json(" pdf", "A"), paper_text, nullptr},
        {"seven letters", settings_json("pdf", "ABCDEFG"), series_text, nullptr},
        {"a hyphen", settings_json("pdf", "A-1"), series_text, nullptr},
        {"n with tilde", settings_json("pdf", "ñ"), series_text, nullptr},
        {"blank series", settings_json("pdf", "  "), series_text, nullptr},
        {"sharp s past the limit", settings_json("pdf", "ABCDEß"), series_text, nullptr},
        {"printer of 121 characters", settings_json("pdf", "A", " " + std::string(121, 'x')), printer_text, nullptr},
        {"the paper is checked first", settings_json("A4", "A-1", std::string(121, 'x')), paper_text, nullptr},
    };
    sign_in("admin", "a");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = audit->entries().size();
        const auto answer = save(c.input);
        if (c.refusal) {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error(), AppError::validation(*c.refusal));
            EXPECT_EQ(audit->entries().size(), before);
        } else {
            ASSERT_TRUE(answer) << answer.error().debug_string();
            EXPECT_EQ(*answer, c.answer);
            EXPECT_EQ(call("business_get", Json::object())->value().at("settings"), c.answer);
        }
    }
}

TEST_F(BusinessCommandsTest, ASaveWritesOneAuditRowAndACashierMayOnlyRead) {
    // Nobody is signed in: the handler accepts the arguments and the body answers
    // NotAuthenticated.
    const auto anonymous = call("business_get", Json::object());
    EXPECT_EQ(anonymous->error().kind(), AppError::Kind::NotAuthenticated);

    sign_in("caja", "c");
    // A cashier may read; with nothing saved and no business the answer holds the defaults.
    EXPECT_EQ(call("business_get", Json::object())->value().dump(),
              R"({"business":null,"settings":{"paper":"thermal80","series":"A","autoPrint":true,"printerName":null}})");
    // The cashier's save is forbidden and writes no audit row.
    EXPECT_EQ(save(settings_json("pdf", "B")).error(), AppError::forbidden());
    EXPECT_TRUE(audit->entries().empty());

    sign_in("admin", "a");
    // The three-element array form is accepted; its series "b2" is stored as "B2", as the later
    // read shows.
    ASSERT_TRUE(save(Json::array({"pdf", "b2", true})));
    const auto entries = audit->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].user_id, 1);
    EXPECT_EQ(entries[0].action, "terminal.settings_saved");
    EXPECT_EQ(entries[0].entity, "terminal_settings");
    EXPECT_EQ(entries[0].entity_id, std::nullopt);
    EXPECT_EQ(entries[0].detail, std::nullopt);

    // Once the shared fake holds a business, business_get includes it with camelCase keys.
    businesses->set_business(Business{"biz-1", "Tienda", "1-9", "Calle 1", "555", "Gracias", true, true});
    EXPECT_EQ(call("business_get", Json::object())->value().dump(),
              R"({"business":{"id":"biz-1","name":"Tienda","taxId":"1-9","address":"Calle 1","phone":"555",)"
              R"("receiptFooter":"Gracias","taxEnabled":true,"active":true},)"
              R"("settings":{"paper":"pdf","series":"B2","autoPrint":true,"printerName":null}})");
}

// Each shape fails argument parsing: missing autoPrint, a numeric series, arrays of five and two
// elements, a bare string. The refusal text names the argument and command, and no body runs.
TEST_F(BusinessCommandsTest, BadlyShapedSettingsAreRefusedBeforeTheBody) {
    sign_in("admin", "a");
    const Json shapes[] = {
        Json{{"paper", "pdf"}, {"series", "A"}},
        Json{{"paper", "pdf"}, {"series", 1}, {"autoPrint", true}},
        Json::array({"pdf", "A", true, nullptr, "extra"}),
        Json::array({"pdf", "A"}),
        Json("pdf"),
    };
    for (const Json& shape : shapes) {
        SCOPED_TRACE(shape.dump());
        const auto refused = call("business_save_settings", Json{{"settings", shape}});
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().starts_with("invalid args `settings` for command `business_save_settings`: "))
            << refused.error();
    }
    // Leaving out the settings argument is refused as well.
    EXPECT_FALSE(call("business_save_settings", Json::object()));
    EXPECT_TRUE(audit->entries().empty());
}

}  // namespace
}  // namespace tarvel
