/*
 * Tests the Dispatcher. It finds a command by exact name and lets its reader pull typed arguments
 * and registered state from the call. It then runs the returned body on a worker and answers the
 * Invocation once. Readers return Read<CommandBody>, and TRY stops a reader at its first bad
 * argument, so a refused call never runs the body or its side effects. DispatcherTest serves
 * everything from one two-worker pool and captures the log. DispatcherLaneTest gives each peer its
 * own lane, so a hanging body blocks only that lane.
 */
#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/awaited_answer.hpp"
#include "app/command_lanes.hpp"
#include "domain/log.hpp"

namespace tarvel {
namespace {

// State that greet reads through call.state. value counts the bodies that actually ran, so a
// refused call leaves it untouched.
struct Counter {
    int value = 0;
};

// What the page received: a resolved JSON text, or a rejection value.
struct Answer {
    bool resolved = false;
    std::string text;
    Json rejection;
};

// The body only captures the parsed amount and echoes it back, so the answer's text shows exactly
// which integer was accepted.
Read<CommandBody> echo_amount(const CommandCall& call) {
    const std::int64_t amount = TRY(call.integer("amount"));
    return [amount]() -> Result<Json> { return Json{{"amount", amount}}; };
}

Read<CommandBody> greet(const CommandCall& call) {
    auto counter = TRY(call.state<Counter>("counter"));
    const std::string name = TRY(call.text("name"));
    const auto title = TRY(call.optional_text("title"));
    const bool loud = TRY(call.boolean("loud"));
    // The body captures copies of the read values and the shared counter, and bumps the counter
    // only when it runs. An absent title gives just the name, and "Dra." with an empty name gives
    // "Dra. ".
    return [counter, name, title, loud]() -> Result<Json> {
        ++counter->value;
        std::string text = (title ? *title + " " : std::string()) + name;
        return Json(loud ? text + "!" : text);
    };
}

// Answers JSON null, which the page receives as the text "null".
Read<CommandBody> nothing(const CommandCall&) {
    return []() -> Result<Json> { return nullptr; };
}

Read<CommandBody> refuse(const CommandCall&) {
    return []() -> Result<Json> { return std::unexpected(AppError::validation("No se puede.")); };
}

// Throws instead of returning an error, to show that an exception is answered and logged like an
// internal error.
Read<CommandBody> crash(const CommandCall&) {
    return []() -> Result<Json> { throw std::runtime_error("worker exploded"); };
}

Read<CommandBody> break_down(const CommandCall&) {
    return []() -> Result<Json> { return std::unexpected(AppError::internal("disk I/O error")); };
}

// A result the JSON writer refuses, as text read from a damaged file would be.
Read<CommandBody> unwritable(const CommandCall&) {
    // The lone byte 0xE9 ends the string in an unfinished UTF-8 sequence, so the JSON library's
    // dump throws type_error 316 when the answer is written.
    return []() -> Result<Json> { return Json{{"name", "Caf\xE9"}}; };
}

class DispatcherTest : public ::testing::Test {
protected:
    // Real command names are borrowed for unrelated readers. What matters is exact matching among
    // names of close lengths and shared prefixes, such as receipt_print and receipt_printers.
    DispatcherTest()
        : commands_{{"sale_get", echo_amount},
                    {"customer_receive_payment", greet},      // 24 characters
                    {"catalog_product_by_barcode", nothing},  // 26 characters
                    {"receipt_print", refuse},
                    {"receipt_printers", crash},
                    {"cash_close", break_down},
                    {"business_get", unwritable}},
          dispatcher_(commands_, states_, workers_) {
        // The log is captured per fixture, and the destructor resets the sink so later tests do
        // not write into a destroyed vector.
        set_log_sink([this](std::string_view line) { logged_.emplace_back(line); });
    }
    ~DispatcherTest() override { set_log_sink(nullptr); }

    // Dispatches and waits for the answer; nullopt when the name is no command.
    std::optional<Answer> call(const std::string& name, Json args) {
        auto promise = std::make_shared<std::promise<Answer>>();
        Invocation invocation(
            name, std::move(args), [promise](std::string text) { promise->set_value({true, text, {}}); },
            [promise](Json rejection) { promise->set_value({false, {}, std::move(rejection)}); });
        // An unknown name returns here before the future is awaited, since no answer is expected
        // for it.
        if (!dispatcher_.dispatch_command(invocation)) return std::nullopt;
        return promise->get_future().get();
    }

    CommandList commands_;
    StateRegistry states_;
    // Two workers, so calls from several threads can run at once in the concurrency test.
    WorkerPool workers_{2};
    Dispatcher dispatcher_;
    std::vector<std::string> logged_;
};

TEST_F(DispatcherTest, MatchesWholeNamesExactly) {
    states_.manage(std::make_shared<Counter>());
    struct Case {
        std::string name;
        bool known;
    };
    // Only exact, case-sensitive whole names match. A shorter prefix, a different case or an added
    // space is no command.
    const Case cases[] = {
        {"sale_get", true},
        {"customer_receive_payment", true},
        {"catalog_product_by_barcode", true},
        {"receipt_print", true},
        {"receipt_printers", true},
        {"receipt_prin", false},
        {"catalog_product_by_barcod", false},  // 25 characters
        {"Sale_get", false},
        {"sale_get ", false},
        {" sale_get", false},
        {"sale_ge", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = call(c.name, Json{{"amount", 1}, {"name", "a"}, {"loud", false}});
        EXPECT_EQ(answer.has_value(), c.known);
    }
    // The not-found text quotes the name as given, so the trailing space yields two spaces before
    // "not".
    EXPECT_EQ(command_not_found("sale_get "), "Command sale_get  not found");
}

TEST_F(DispatcherTest, IntegersMustBeWrittenWithoutFractionOrExponentWithinSixtyFourBits) {
    struct Case {
        std::string body;
        std::optional<std::int64_t> accepted;
    };
    // Accepted values span the full int64 range, -9223372036854775808 to 9223372036854775807.
    // Refused are: one past the top, any fraction or exponent (even a whole one like 2.0),
    // strings, booleans and null.
    const Case cases[] = {
        {R"({"amount": -2})", -2},
        {R"({"amount": 9223372036854775807})", INT64_MAX},
        {R"({"amount": -9223372036854775808})", INT64_MIN},
        {R"({"amount": 9223372036854775808})", std::nullopt},
        {R"({"amount": 2.5})", std::nullopt},
        {R"({"amount": 2.0})", std::nullopt},
        {R"({"amount": 2e0})", std::nullopt},
        {R"({"amount": "2"})", std::nullopt},
        {R"({"amount": true})", std::nullopt},
        {R"({"amount": null})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto answer = call("sale_get", Json::parse(c.body));
        ASSERT_TRUE(answer.has_value());
        if (c.accepted) {
            ASSERT_TRUE(answer->resolved) << answer->rejection.dump();
            // The resolved text is the compact JSON dump, e.g. -2 gives {"amount":-2}.
            EXPECT_EQ(answer->text, R"({"amount":)" + std::to_string(*c.accepted) + "}");
        } else {
            ASSERT_FALSE(answer->resolved);
            ASSERT_TRUE(answer->rejection.is_string());
            EXPECT_TRUE(answer->rejection.get<std::string>().starts_with(
                "invalid args `amount` for command `sale_get`: invalid "));
        }
    }
}

TEST_F(DispatcherTest, RefusesMissingAndMistypedArgumentsBeforeTheBodyRuns) {
    auto counter = std::make_shared<Counter>();
    states_.manage(counter);
    struct Case {
        std::string body;
        std::string rejection;
    };
    // Each body breaks one rule, and the rejection names the argument whose reading fails. A
    // non-object body such as [1, 2] is reported as the key name missing. NUL characters are
    // refused anywhere in the arguments, even in keys and inside notes, which greet never reads.
    const Case cases[] = {
        {R"({"loud": true})",
         "invalid args `name` for command `customer_receive_payment`: "
         "command customer_receive_payment missing required key name"},
        {R"([1, 2])",
         "invalid args `name` for command `customer_receive_payment`: "
         "command customer_receive_payment missing required key name"},
        {R"({"name": 7, "loud": true})",
         "invalid args `name` for command `customer_receive_payment`: invalid type: integer `7`, expected a string"},
        {R"({"name": "Ana", "title": 3, "loud": true})",
         "invalid args `title` for command `customer_receive_payment`: invalid type: integer `3`, expected a string"},
        {R"({"name": "Ana", "loud": 1})",
         "invalid args `loud` for command `customer_receive_payment`: invalid type: integer `1`, expected a boolean"},
        {R"({"name": "Ana", "loud": "true"})",
         "invalid args `loud` for command `customer_receive_payment`: invalid type: string \"true\", expected a "
         "boolean"},
        // No stored text holds U+0000, and SQLite would keep such a text cut short at it.
        {R"({"name": "A\u0000na", "loud": true})",
         "invalid args `name` for command `customer_receive_payment`: invalid value: a string holding U+0000, "
         "expected a string without NUL characters"},
        {R"({"name": "Ana", "title": "Sra.\u0000", "loud": true})",
         "invalid args `title` for command `customer_receive_payment`: invalid value: a string holding U+0000, "
         "expected a string without NUL characters"},
        {R"({"name": "Ana", "loud": true, "notes": {"lines": ["ok", "mal\u0000"]}})",
         "invalid args `notes` for command `customer_receive_payment`: invalid value: a string holding U+0000, "
         "expected a string without NUL characters"},
        {R"({"name": "Ana", "loud": true, "notes": {"cla\u0000ve": 1}})",
         "invalid args `notes` for command `customer_receive_payment`: invalid value: a string holding U+0000, "
         "expected a string without NUL characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto answer = call("customer_receive_payment", Json::parse(c.body));
        ASSERT_TRUE(answer.has_value());
        EXPECT_FALSE(answer->resolved);
        EXPECT_EQ(answer->rejection, Json(c.rejection));
    }
    // No refusal reached the body or the log: the counter stayed 0 and logged_ is empty, so
    // argument errors are not treated as internal errors.
    EXPECT_EQ(counter->value, 0);
    EXPECT_TRUE(logged_.empty());
}

TEST_F(DispatcherTest, OptionalTextIsNoneWhenAbsentOrNullAndEmptyWhenEmpty) {
    states_.manage(std::make_shared<Counter>());
    struct Case {
        std::string body;
        std::string result;
    };
    // An absent title and a null title both mean none. An empty title is present and adds a
    // leading space: "" + " " + "Ana" + "!" gives " Ana!".
    const Case cases[] = {
        {R"({"name": "Ana", "loud": false})", R"("Ana")"},
        {R"({"name": "Ana", "title": null, "loud": false})", R"("Ana")"},
        {R"({"name": "Ana", "title": "", "loud": true})", R"(" Ana!")"},
        {R"({"name": "", "title": "Dra.", "loud": false})", R"("Dra. ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto answer = call("customer_receive_payment", Json::parse(c.body));
        ASSERT_TRUE(answer.has_value() && answer->resolved);
        EXPECT_EQ(answer->text, c.result);
    }
}

// No Counter is managed here, so reading the state fails, and the message must name both the
// parameter and the command.
TEST_F(DispatcherTest, AnUnregisteredStateRefusesTheCallNamingParameterAndCommand) {
    const auto answer = call("customer_receive_payment", Json{{"name", "Ana"}, {"loud", true}});
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->rejection.is_string());
    const auto text = answer->rejection.get<std::string>();
    EXPECT_NE(text.find("counter"), std::string::npos);
    EXPECT_NE(text.find("customer_receive_payment"), std::string::npos);
}

TEST_F(DispatcherTest, MapsEachOutcomeOfTheBody) {
    struct Case {
        std::string command;
        bool resolved;
        Json expected;
        std::vector<std::string> logged;
    };
    // Validation errors pass their message to the page without logging. Internal errors, whether
    // thrown, returned or raised while writing the answer, show one fixed Spanish sentence and log
    // the detail after "error interno: ".
    const Case cases[] = {
        {"catalog_product_by_barcode", true, Json("null"), {}},
        {"receipt_print", false, Json::parse(R"({"code":"validation","message":"No se puede."})"), {}},
        {"receipt_printers", false,
         Json::parse(R"({"code":"internal","message":"Ocurrió un error inesperado. Inténtalo de nuevo."})"),
         {"error interno: worker exploded"}},
        {"cash_close", false,
         Json::parse(R"({"code":"internal","message":"Ocurrió un error inesperado. Inténtalo de nuevo."})"),
         {"error interno: disk I/O error"}},
        {"business_get", false,
         Json::parse(R"({"code":"internal","message":"Ocurrió un error inesperado. Inténtalo de nuevo."})"),
         {"error interno: [json.exception.type_error.316] incomplete UTF-8 string; last byte: 0xE9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        logged_.clear();
        const auto answer = call(c.command, Json::object());
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->resolved, c.resolved);
        if (c.resolved) {
            EXPECT_EQ(answer->text, c.expected.get<std::string>());
        } else {
            EXPECT_EQ(answer->rejection.dump(), c.expected.dump());  // key order: code, then message
        }
        EXPECT_EQ(logged_, c.logged);
    }
}

// Calls made at once from several threads, each waiting as browser mode waits: every caller gets its own
// answer, and none is lost.
TEST_F(DispatcherTest, EveryCallerGetsItsOwnAnswerUnderConcurrentCalls) {
    // Four threads each make 500 calls with distinct amounts c*1000+i; caller 2's seventh call
    // sends 2006. Each call has its own AwaitedAnswer, so a reply crossing to another caller shows
    // up as a wrong amount.
    std::vector<std::thread> callers;
    std::atomic<int> wrong = 0;
    for (int c = 0; c < 4; ++c) {
        callers.emplace_back([&, c] {
            for (int i = 0; i < 500; ++i) {
                const std::int64_t amount = c * 1000 + i;
                auto awaited = std::make_shared<AwaitedAnswer>();
                Invocation invocation(
                    "sale_get", Json{{"amount", amount}}, [awaited](std::string text) { awaited->give(text); },
                    [awaited](Json rejection) { awaited->give("rejected " + rejection.dump()); });
                if (!dispatcher_.dispatch_command(invocation) ||
                    awaited->take() != Json{{"amount", amount}}.dump())
                    ++wrong;
            }
        });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A copy shares the answered state: after the first resolve, a reject through the copy and a
// second resolve are both dropped.
TEST(InvocationTest, AnswersOnlyOnce) {
    int resolved = 0;
    int rejected = 0;
    Invocation invocation("x", Json::object(), [&](std::string) { ++resolved; }, [&](Json) { ++rejected; });
    const Invocation copy = invocation;
    invocation.resolve("1");
    copy.reject(Json("late"));
    invocation.resolve("2");
    EXPECT_EQ(resolved, 1);
    EXPECT_EQ(rejected, 0);
}

// A body that waits on an outside peer holds a worker of that peer's lane only: the local commands and
// the calls to other peers keep theirs, however many such bodies hang.
// Command bodies are plain functions, so the peer they wait for lives here; each run of a test sets it
// anew, so that repeated runs do not find it answered.
std::promise<void> peer_answers;
std::shared_future<void> peer_answered;

// A std::promise can be set only once, so SetUp replaces both the promise and its shared future.
void reset_peer() {
    peer_answers = std::promise<void>();
    peer_answered = peer_answers.get_future().share();
}

Read<CommandBody> wait_for_peer(const CommandCall&) {
    return []() -> Result<Json> {
        // Blocks its worker until the test calls peer_answers.set_value().
        peer_answered.wait();
        return Json("impresora");
    };
}

Read<CommandBody> answer_locally(const CommandCall&) {
    return []() -> Result<Json> { return Json("local"); };
}

// Answers at once when the name is known here, else hands the rest to the cloud's lane, which waits.
Read<CommandBody> sign_in(const CommandCall& call) {
    const std::string name = TRY(call.text("name"));
    // The body returns a BodyStep. It is either a finished Result for an answer given locally, or
    // a Handoff naming the lane where the rest runs, which frees the local worker.
    return CommandBody([name]() -> BodyStep {
        if (name == "ana") return Result<Json>(Json("ana, en este equipo"));
        return Handoff{CommandLane::CloudDatabase, [name]() -> Result<Json> {
                           peer_answered.wait();
                           return Json(name + ", en la nube");
                       }};
    });
}

class DispatcherLaneTest : public ::testing::Test {
  protected:
    void SetUp() override { reset_peer(); }

    std::future<std::string> call(const std::string& name, Json args = Json::object()) {
        auto promise = std::make_shared<std::promise<std::string>>();
        Invocation invocation(
            name, std::move(args), [promise](std::string text) { promise->set_value(std::move(text)); },
            [promise](Json rejection) { promise->set_value(rejection.dump()); });
        EXPECT_TRUE(dispatcher.dispatch_command(invocation));
        return promise->get_future();
    }

    static void expect_answer(std::future<std::string> answer, const std::string& text) {
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(answer.get(), text);
    }

    // auth_login and business_get name no lane and share the one local worker, which the handoff
    // test relies on.
    const CommandList commands{{"receipt_print", wait_for_peer, CommandLane::PrintingSystem},
                               {"users_list", answer_locally, CommandLane::WebApi},
                               {"auth_login", sign_in},
                               {"business_get", answer_locally}};
    StateRegistry states;
    // One worker for each lane, two for the printing system's.
    CommandLanes lanes{LaneSizes{1, 2, 1, 1, 1, 1}};
    Dispatcher dispatcher{commands, states, lanes};
};

TEST_F(DispatcherLaneTest, BodiesWaitingOnAPeerHoldUpNeitherTheLocalWorkersNorAnotherPeersLane) {
    std::vector<std::future<std::string>> hanging;
    // Three printing bodies on a two-worker lane: two block their workers and the third waits, yet
    // local and web API calls still answer.
    for (int i = 0; i < 3; ++i) hanging.push_back(call("receipt_print"));
    for (int i = 0; i < 3; ++i) {
        expect_answer(call("business_get"), "\"local\"");
        expect_answer(call("users_list"), "\"local\"");
    }
    for (auto& print : hanging) {
        // A zero wait only polls: none of the prints may be answered before the peer is released.
        EXPECT_NE(print.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    }
    peer_answers.set_value();
    for (auto& print : hanging) expect_answer(std::move(print), "\"impresora\"");
}

TEST_F(DispatcherLaneTest, ABodyThatHandsOffWaitsOnThePeersLaneAndNotOnItsOwn) {
    auto from_cloud = call("auth_login", Json{{"name", "marta"}});
    auto also_from_cloud = call("auth_login", Json{{"name", "luis"}});
    // The one local worker is free again for a name known here, and for the rest of the till.
    expect_answer(call("auth_login", Json{{"name", "ana"}}), "\"ana, en este equipo\"");
    expect_answer(call("business_get"), "\"local\"");
    EXPECT_NE(from_cloud.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    peer_answers.set_value();
    expect_answer(std::move(from_cloud), "\"marta, en la nube\"");
    // Once released, the queued handoff runs too, so both cloud answers arrive.
    expect_answer(std::move(also_from_cloud), "\"luis, en la nube\"");
}

}  // namespace
}  // namespace tarvel
