/*
 * Checks the user administration commands that forward to a web user-admin API. It covers refusal
 * when no web API is configured, which comes before the caller check, which roles may be given,
 * decoding of input records as objects or exact arrays, and replies and web errors passed through
 * unchanged. Each handler has two stages: decoding the arguments, which can fail with a rejection
 * text, and a body that answers a Result. The fixture's call runs both stages, run turns a
 * rejection into a test failure, and expect_outcome also counts the web calls made. The fake web
 * API is shared across restarts, so its call log keeps growing.
 */
#include "presentation/user_commands.hpp"

#include <gtest/gtest.h>

#include "application/management_state.hpp"
#include "fakes/fake_web_user_admin.hpp"
#include "presentation/repeated_keys.hpp"
#include "support/test_auth.hpp"

namespace tarvel {
namespace {

const AppError NOT_CONFIGURED =
    AppError::validation("La administración de usuarios requiere conexión con la web.");
const AppError CHOOSE_ROLE = AppError::validation("Elige administrador o cajero.");

enum class Caller { Nobody, Cashier, Admin };

class UserCommandsTest : public ::testing::Test {
  protected:
    // A program with or without the web API.
    void start(bool with_web_api) {
        // A fresh registry for each start, so the state of an earlier case does not carry over.
        states = std::make_unique<StateRegistry>();
        states->manage(auth.service());
        states->manage(std::make_shared<ManagementState>(ManagementState{with_web_api ? web : nullptr}));
    }

    void sign_in(Caller caller) {
        // Signing out first means Nobody really leaves no one signed in.
        auth.sign_out();
        if (caller == Caller::Cashier) auth.sign_in(Role::Cashier, 2);
        if (caller == Caller::Admin) auth.sign_in(Role::Admin, 1);
    }

    Read<Result<Json>> call(std::string_view command, const Json& args) {
        for (const auto& entry : user_commands()) {
            if (entry.name != command) continue;
            auto body = entry.handler(CommandCall(command, args, *states));
            // A rejection here comes from decoding, before the command body runs.
            if (!body) return std::unexpected(body.error());
            return (*body)();
        }
        ADD_FAILURE() << "no command " << command;
        return std::unexpected(Rejection("no command"));
    }

    Result<Json> run(std::string_view command, const Json& args) {
        auto answer = call(command, args);
        if (!answer) {
            ADD_FAILURE() << answer.error();
            // Wrapping a rejection as an internal error lets callers still compare AppError
            // values.
            return std::unexpected(AppError::internal(answer.error()));
        }
        return *answer;
    }

    // Either refused with `expected` before any web call, or (nothing expected) exactly one web call made.
    void expect_outcome(std::string_view command, const Json& args, const std::optional<AppError>& expected) {
        // Counting from the current log size makes the check hold even though earlier cases left
        // calls behind.
        const std::size_t calls_before = web->calls().size();
        const auto answer = run(command, args);
        if (expected) {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error(), *expected);
            EXPECT_EQ(web->calls().size(), calls_before);
            return;
        }
        EXPECT_TRUE(answer) << answer.error().debug_string();
        EXPECT_EQ(web->calls().size(), calls_before + 1);
    }

    testing::TestAuth auth;
    std::shared_ptr<FakeWebUserAdmin> web = std::make_shared<FakeWebUserAdmin>();
    std::unique_ptr<StateRegistry> states;
};

struct Call {
    std::string_view command;
    Json args;
};

// Index 1 is the create call; later tests use it alone and the entries from index 2 on.
const Call EVERY_COMMAND[] = {
    {"users_list", Json::object()},
    {"users_create",
     {{"input",
       {{"username", "luz"}, {"displayName", "Luz"}, {"role", "cashier"}, {"password", "secreta"}}}}},
    {"users_update", {{"input", {{"id", 9}, {"displayName", "Otro"}, {"role", "admin"}}}}},
    {"users_set_active", {{"input", {{"id", 9}, {"active", false}}}}},
    {"users_reset_password", {{"input", {{"id", 9}, {"password", "nueva"}}}}},
};

TEST_F(UserCommandsTest, TheConfigurationIsCheckedBeforeWhoIsCalling) {
    struct Case {
        std::string_view name;
        bool with_web_api;
        Caller caller;
        std::optional<AppError> expected;  // none: the web API is called
    };
    // Without a web API everyone, even a caller who is not signed in, gets the configuration
    // refusal. With one, a missing sign-in and a cashier are refused, and only the admin reaches
    // the web.
    const Case cases[] = {
        {"no web api, nobody signed in", false, Caller::Nobody, NOT_CONFIGURED},
        {"no web api, cashier", false, Caller::Cashier, NOT_CONFIGURED},
        {"no web api, admin", false, Caller::Admin, NOT_CONFIGURED},
        {"nobody signed in", true, Caller::Nobody, AppError::not_authenticated()},
        {"cashier", true, Caller::Cashier, AppError::forbidden()},
        {"admin", true, Caller::Admin, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.with_web_api);
        sign_in(c.caller);
        for (const auto& [command, args] : EVERY_COMMAND) {
            SCOPED_TRACE(command);
            expect_outcome(command, args, c.expected);
        }
    }
    // Each call acts for the administrator signed in, whose web session alone it may use.
    EXPECT_EQ(web->acting_users(), std::vector<std::int64_t>(std::size(EVERY_COMMAND), 1));
}

TEST_F(UserCommandsTest, OnlyAdminAndCashierMayBeGivenAndNothingIsSentOtherwise) {
    start(true);
    struct Case {
        std::string role;
        Caller caller;
        std::optional<AppError> expected;
    };
    // Only the exact texts "cashier" and "admin" are accepted, with no case folding or trimming.
    // "super_admin" is forbidden rather than an unknown role, and a cashier is forbidden whatever
    // role is asked.
    const Case cases[] = {
        {"cashier", Caller::Admin, std::nullopt},
        {"admin", Caller::Admin, std::nullopt},
        {"super_admin", Caller::Admin, AppError::forbidden()},
        {"super_admin", Caller::Cashier, AppError::forbidden()},
        {"Admin", Caller::Admin, CHOOSE_ROLE},
        {" admin", Caller::Admin, CHOOSE_ROLE},
        {"cajero", Caller::Admin, CHOOSE_ROLE},
        {"", Caller::Admin, CHOOSE_ROLE},
        {"Admin", Caller::Cashier, AppError::forbidden()},
    };
    for (const auto& c : cases) {
        sign_in(c.caller);
        const Json create{
            {"input", {{"username", "u"}, {"displayName", "U"}, {"role", c.role}, {"password", "p"}}}};
        const Json update{{"input", {{"id", 3}, {"displayName", "U"}, {"role", c.role}}}};
        for (const auto& [command, args] :
             {std::pair{"users_create", create}, std::pair{"users_update", update}}) {
            SCOPED_TRACE(std::string(command) + " role '" + c.role + "'");
            expect_outcome(command, args, c.expected);
            if (!c.expected) {
                // The web call's log line ends with the role exactly as sent.
                EXPECT_TRUE(web->calls().back().ends_with(" " + c.role)) << web->calls().back();
            }
        }
    }
}

TEST_F(UserCommandsTest, RecordsComeAsObjectsOrAsArraysOfExactlyTheirValues) {
    start(true);
    sign_in(Caller::Admin);
    struct Case {
        std::string_view name;
        std::string_view command;
        std::string args;     // JSON text, as the page sends it
        std::string outcome;  // the web call made, or the start of the rejection
    };
    // Object records keep their texts untouched and ignore unknown keys. Array records are
    // positional and must have exactly their field count, so create takes username, display name,
    // role, password, and the fake logs the password before the role. A negative id passes
    // through. Rejections are matched by their start, and they name the field, the count or the
    // type at fault, including an id past the signed 64-bit range.
    const Case cases[] = {
        {"create as an object, texts untouched", "users_create",
         R"({"input":{"username":" Luz ","displayName":"LUZ","role":"cashier","password":" s ","x":1}})",
         "create  Luz  LUZ  s  cashier"},
        {"create as an array", "users_create", R"({"input":["luz","Luz","admin","secreta"]})",
         "create luz Luz secreta admin"},
        {"update as an array", "users_update", R"({"input":[-9,"Otro","admin"]})", "update -9 Otro admin"},
        {"active as an array", "users_set_active", R"({"input":[9,true]})", "active 9 true"},
        {"password as an array", "users_reset_password", R"({"input":[9,""]})", "password 9 "},
        {"array too short", "users_create", R"({"input":["luz","Luz","admin"]})",
         "invalid args `input` for command `users_create`: invalid length 3, expected struct CreateUserDto "
         "with 4 "
         "elements"},
        {"array too long", "users_set_active", R"({"input":[9,true,1]})",
         "invalid args `input` for command `users_set_active`: invalid length 3, expected struct "
         "UserActiveDto with 2 "
         "elements"},
        {"missing key", "users_reset_password", R"({"input":{"id":9}})",
         "invalid args `input` for command `users_reset_password`: missing field `password`"},
        {"key given twice", "users_set_active", R"({"input":{"id":9,"id":10,"active":true}})",
         "invalid args `input` for command `users_set_active`: duplicate field `id`"},
        {"fraction for the id", "users_update", R"({"input":{"id":7.5,"displayName":"x","role":"admin"}})",
         "invalid args `input` for command `users_update`: invalid type: floating point `7.5`, expected i64"},
        {"id beyond 64 bits", "users_set_active", R"({"input":[9223372036854775808,true]})",
         "invalid args `input` for command `users_set_active`: invalid value: integer `9223372036854775808`"},
        {"a text for the flag", "users_set_active", R"({"input":[9,"true"]})",
         "invalid args `input` for command `users_set_active`: invalid type: string \"true\", expected a "
         "boolean"},
        {"no input", "users_update", "{}",
         "invalid args `input` for command `users_update`: command users_update "
         "missing required key input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Parsing from text keeps repeated keys, so the decoder can see the duplicate.
        const auto answer = call(c.command, parse_call_arguments(c.args).value());
        if (!answer) {
            EXPECT_TRUE(answer.error().starts_with(c.outcome)) << answer.error();
            continue;
        }
        // Past decoding, the body must succeed and make the expected web call.
        ASSERT_TRUE(*answer) << answer->error().debug_string();
        EXPECT_EQ(web->calls().back(), c.outcome);
    }

    // The framework refuses a bad record before the missing web API is even looked at.
    start(false);
    const auto refused = call("users_create", parse_call_arguments(R"({"input":{"username":"luz"}})").value());
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().ends_with("missing field `displayName`")) << refused.error();
}

TEST_F(UserCommandsTest, RepliesAreTheUsersInTheWebApisOrderOrNull) {
    start(true);
    sign_in(Caller::Admin);
    // The fake starts empty, so the first list is an empty array.
    EXPECT_EQ(run("users_list", Json::object())->dump(), "[]");

    const auto created = run("users_create", EVERY_COMMAND[1].args);
    ASSERT_TRUE(created) << created.error().debug_string();
    EXPECT_EQ(
        created->dump(),
        R"({"id":100,"username":"luz","displayName":"Luz","role":"cashier","active":true,)"
        R"("permissions":["sell","view_cash","open_close_cash","grant_credit","receive_credit_payments"],)"
        R"("signsInThroughWeb":true})");
    // An array record works here as well as an object.
    ASSERT_TRUE(run("users_create", {{"input", {"ana", "Ana", "admin", "x"}}}));
    const auto listed = run("users_list", Json::object());
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    // The list keeps the order the web API returns, which is the order of creation here.
    EXPECT_EQ(listed->at(0).at("username"), "luz");
    EXPECT_EQ(listed->at(1).at("role"), "admin");

    for (const auto& [command, args] : std::span(EVERY_COMMAND).subspan(2)) {
        SCOPED_TRACE(command);
        // Update, set_active and reset_password answer JSON null on success.
        EXPECT_EQ(run(command, args)->dump(), "null");
    }

    // The web API's refusals reach the page unchanged.
    web->fail_with(AppError::not_authenticated());
    for (const auto& [command, args] : EVERY_COMMAND) {
        SCOPED_TRACE(command);
        EXPECT_EQ(run(command, args).error(), AppError::not_authenticated());
    }
}

}  // namespace
}  // namespace tarvel
