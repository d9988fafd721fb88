// The program itself in browser mode inside the throwaway keyring of tests/support/with-secret-service.sh,
// with the keyring stopped where it is, as a hung or locked one would be: signing in and out answers at
// once, a sign-out holds across restarts, and no local call waits behind the keyring.
#include <algorithm>
#include <future>
#include <latch>
#include <thread>

#include "infrastructure/platform/credential_remembered_session_store.hpp"
#include "infrastructure/platform/secret_service_credential_store.hpp"
#include "infrastructure/platform/sodium_token_generator.hpp"
#include "infrastructure/sqlite_test_database.hpp"  // shared with the infrastructure tests
#include "shell/served_program_test.hpp"
#include "support/stopped_keyring.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Signing in and out never waits for the keyring; an unrelated local call never waits behind sign-ins.
constexpr auto kSignInOutBound = 2s;
// Ten sign-ins at once share the machine's cores for their password checks, which a loaded machine stretches
// past the bound of one; had they waited for the keyring, whose steps end one after another in the order
// asked, the last would answer only after ten of its call limits.
constexpr auto kSignInsAtOnceBound = 3 * CREDENTIAL_STORE_CALL_LIMIT;
constexpr auto kLocalBound = 1s;
// The remembered sign-in at start waits for the keyring at most its call limit; room for a loaded machine.
constexpr auto kRestoreBound = CREDENTIAL_STORE_CALL_LIMIT + 2s;

class KeyringStallServeTest : public testing::ServedProgramTest {
  protected:
    void SetUp() override {
        if (std::getenv("TARVEL_THROWAWAY_KEYRING") == nullptr) {
            GTEST_FAIL() << "run through tests/support/with-secret-service.sh";
        }
        ASSERT_NO_FATAL_FAILURE(seed_bound_terminal("0190a1b2-0000-7000-8000-0000000000dd", "Tienda Uno"));
        ASSERT_NO_FATAL_FAILURE(serve({}));
    }

    void restart() {
        server.reset();
        ASSERT_NO_FATAL_FAILURE(serve({}));
    }

    Answer sign_in_as(const std::string& username, bool remember) const {
        return call("auth_login",
                    {{"username", username}, {"password", "clave-" + username + "-1"}, {"remember", remember}});
    }

    Json customers() const { return call("customer_list", {{"query", Json::object()}}).envelope; }

    // The user whose session the token in the keyring opens, when that session is the only one left: the
    // state once every keyring step the program was asked for has ended.
    std::optional<std::int64_t> remembered_user() const {
        const auto token = SecretServiceCredentialStore().read_secret(REMEMBERED_SESSION_ACCOUNT);
        if (!token || !*token) return std::nullopt;
        testing::RawDatabase database(data_folder());
        const auto sessions = database.rows("SELECT token_hash, user_id FROM sessions");
        if (sessions.size() != 1 || sessions[0][0] != SodiumTokenGenerator().hash_token(**token)) {
            return std::nullopt;
        }
        return std::stoll(sessions[0][1].value_or("0"));
    }

    // Waits until the program's keyring steps have left the token of that user's session alone.
    bool wait_until_remembered(std::int64_t user_id) const {
        for (const auto until = Clock::now() + 60s; Clock::now() < until; std::this_thread::sleep_for(100ms)) {
            if (remembered_user() == user_id) return true;
        }
        return false;
    }
};

TEST_F(KeyringStallServeTest, ASignOutOnAStoppedKeyringAnswersAtOnceAndHoldsAcrossRestarts) {
    ASSERT_EQ(sign_in_as("ana", true).envelope["value"]["id"], 1);
    ASSERT_TRUE(wait_until_remembered(1));
    testing::StoppedKeyring stopped;

    const Answer signed_out = call("auth_logout");
    EXPECT_EQ(signed_out.envelope.dump(), R"({"ok":true,"value":null})");
    EXPECT_LT(signed_out.took, kSignInOutBound);
    EXPECT_EQ(customers()["error"]["code"], "not_authenticated");

    // A start while the keyring is still stopped shows the sign-in screen.
    ASSERT_NO_FATAL_FAILURE(restart());
    const Answer restored = call("auth_restore_session");
    EXPECT_EQ(restored.envelope.dump(), R"({"ok":true,"value":null})");
    EXPECT_LT(restored.took, kRestoreBound);

    // The keyring answers again still holding the token it never deleted; it opens nothing any more.
    stopped.resume();
    ASSERT_TRUE(SecretServiceCredentialStore().read_secret(REMEMBERED_SESSION_ACCOUNT).value());
    ASSERT_NO_FATAL_FAILURE(restart());
    EXPECT_EQ(call("auth_restore_session").envelope.dump(), R"({"ok":true,"value":null})");
    EXPECT_EQ(customers()["error"]["code"], "not_authenticated");
}

TEST_F(KeyringStallServeTest, SignInsOnAStoppedKeyringSignInAtOnceAndHoldUpNoLocalCall) {
    testing::StoppedKeyring stopped;
    for (const bool remember : {true, false}) {
        SCOPED_TRACE(remember ? "remembered" : "not remembered");
        const Answer signed_in = sign_in_as("caja", remember);
        EXPECT_EQ(signed_in.envelope["value"]["id"], 2) << signed_in.envelope.dump();
        EXPECT_LT(signed_in.took, kSignInOutBound);
        EXPECT_EQ(customers()["ok"], true);
    }

    std::vector<std::future<Answer>> sign_ins;
    for (int i = 0; i < 10; ++i) {
        sign_ins.push_back(std::async(std::launch::async, [this, i] { return sign_in_as("ana", i % 2 == 0); }));
    }
    const Answer info = call("connection_info");
    EXPECT_EQ(info.envelope["ok"], true) << info.envelope.dump();
    EXPECT_LT(info.took, kLocalBound);
    for (auto& sign_in : sign_ins) {
        const Answer answer = sign_in.get();
        EXPECT_EQ(answer.envelope["value"]["id"], 1) << answer.envelope.dump();
        EXPECT_LT(answer.took, kSignInsAtOnceBound);
    }

    // Once the keyring answers again, the steps held behind it end in the order asked: the last sign-in's
    // token is the one remembered, and it survives a restart.
    stopped.resume();
    ASSERT_EQ(sign_in_as("caja", true).envelope["value"]["id"], 2);
    ASSERT_TRUE(wait_until_remembered(2));
    ASSERT_NO_FATAL_FAILURE(restart());
    EXPECT_EQ(call("auth_restore_session").envelope["value"]["id"], 2);
}

TEST_F(KeyringStallServeTest, PageLoadsWaitingForAStoppedKeyringHoldUpNoLocalCall) {
    testing::StoppedKeyring stopped;
    // Nobody is signed in, so each load waits for the keyring's token: more of them at once than there are
    // local workers on any machine this runs on.
    const unsigned loads = 4 * std::max(8u, std::thread::hardware_concurrency());
    std::latch calling(loads);
    std::vector<std::future<Answer>> restores;
    for (unsigned i = 0; i < loads; ++i) {
        restores.push_back(std::async(std::launch::async, [this, &calling] {
            calling.count_down();
            return call("auth_restore_session");
        }));
    }
    calling.wait();

    // A local call, answered by a local worker as to somebody not signed in.
    const Answer info = call("connection_info");
    EXPECT_EQ(info.envelope["error"]["code"], "not_authenticated") << info.envelope.dump();
    std::size_t answered_before = 0;
    for (auto& restore : restores) {
        answered_before += restore.wait_for(0s) == std::future_status::ready ? 1 : 0;
    }
    EXPECT_EQ(answered_before, 0u) << "connection_info waited behind the page loads";
    for (auto& restore : restores) EXPECT_EQ(restore.get().envelope.dump(), R"({"ok":true,"value":null})");
}

}  // namespace
}  // namespace tarvel
