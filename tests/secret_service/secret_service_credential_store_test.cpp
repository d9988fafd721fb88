/*
 * Exercises the Secret Service credential store against the throwaway keyring: reading a missing
 * entry, writing over and deleting one account, keeping two accounts apart, and failing fast on a
 * stopped keyring. Each case goes through read_secret, write_secret and delete_secret, whose
 * results carry an error with a debug string when they fail. A read that finds nothing succeeds
 * with an empty optional rather than failing. lookup_by_attributes bypasses the store and asks
 * libsecret directly, so the items are shown to be findable by their service and account
 * attributes alone. The stopped case uses a second store with a short limit, then the fixture's
 * store once the keyring runs again.
 */
#include "infrastructure/platform/secret_service_credential_store.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "support/stopped_keyring.hpp"

namespace tarvel {
namespace {

// Runs against the Secret Service of tests/support/with-secret-service.sh; outside it these cases would
// write into the user's own keyring, so they refuse to run.
class SecretServiceCredentialStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("TARVEL_THROWAWAY_KEYRING") == nullptr) {
            GTEST_FAIL() << "run through tests/support/with-secret-service.sh";
        }
    }

    // Another Secret Service client sees the item by its plain attributes, whatever schema wrote it.
    static std::optional<std::string> lookup_by_attributes(const char* service, const char* account) {
        // The table is built without destroy functions, so the const_cast strings are only
        // borrowed and the unref below frees the table alone.
        GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service));
        g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account));
        GError* error = nullptr;
        // With no schema, libsecret matches items on these two attributes only; a null result with
        // no error means no item matched.
        gchar* secret = secret_password_lookupv_sync(nullptr, attributes, nullptr, &error);
        g_hash_table_unref(attributes);
        if (error != nullptr) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return std::nullopt;
        }
        if (secret == nullptr) return std::nullopt;
        // The secret is copied before secret_password_free releases libsecret's buffer.
        std::string text(secret);
        secret_password_free(secret);
        return text;
    }

    SecretServiceCredentialStore store;
};

TEST_F(SecretServiceCredentialStoreTest, MissingEntryReadsAsNoneAndDeletesFine) {
    const auto read = store.read_secret("never-written");
    // An absent entry is a successful read of nullopt, not an error, and deleting it also
    // succeeds.
    ASSERT_TRUE(read.has_value()) << read.error().debug_string();
    EXPECT_EQ(*read, std::nullopt);

    const auto deleted = store.delete_secret("never-written");
    EXPECT_TRUE(deleted.has_value()) << deleted.error().debug_string();
}

TEST_F(SecretServiceCredentialStoreTest, WriteReplacesReadGivesBackAndDeleteRemoves) {
    struct Case {
        const char* name;
        std::string secret;
    };
    // All three cases write the same account, so each read after the first proves the earlier
    // value was replaced; the last case checks that non-ASCII UTF-8 text survives the round trip.
    const Case cases[] = {
        {"token", "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0"},
        {"replacement", "5b6a7988b7c6d5e4f30112233445566778899aabbccddeeff00112233445566"},
        {"text with spaces and accents", "contraseña con espacios ✓"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto written = store.write_secret("remembered-session", c.secret);
        ASSERT_TRUE(written.has_value()) << written.error().debug_string();

        const auto read = store.read_secret("remembered-session");
        ASSERT_TRUE(read.has_value()) << read.error().debug_string();
        EXPECT_EQ(*read, c.secret);
    }

    const auto deleted = store.delete_secret("remembered-session");
    ASSERT_TRUE(deleted.has_value()) << deleted.error().debug_string();
    const auto after = store.read_secret("remembered-session");
    ASSERT_TRUE(after.has_value()) << after.error().debug_string();
    EXPECT_EQ(*after, std::nullopt);
    // A second delete of an entry already gone must still succeed.
    EXPECT_TRUE(store.delete_secret("remembered-session").has_value());
}

TEST_F(SecretServiceCredentialStoreTest, AccountsAreSeparateEntriesUnderTheApplicationService) {
    ASSERT_TRUE(store.write_secret("remembered-session", "session-secret").has_value());
    ASSERT_TRUE(store.write_secret("pos-api-refresh", "refresh-secret").has_value());

    EXPECT_EQ(lookup_by_attributes("com.kelmorat.tarvel", "remembered-session"), "session-secret");
    EXPECT_EQ(lookup_by_attributes("com.kelmorat.tarvel", "pos-api-refresh"), "refresh-secret");

    ASSERT_TRUE(store.delete_secret("remembered-session").has_value());
    EXPECT_EQ(store.read_secret("remembered-session").value(), std::nullopt);
    // Deleting one account must leave the other account's entry untouched.
    EXPECT_EQ(store.read_secret("pos-api-refresh").value(), "refresh-secret");

    ASSERT_TRUE(store.delete_secret("pos-api-refresh").has_value());
}

// A keyring stopped where it is answers nothing: each call gives up at its limit instead of the 25 s the
// bus would wait, and whatever a given-up write had already sent cannot undo a later one.
TEST_F(SecretServiceCredentialStoreTest, AStoppedKeyringFailsEachCallAtItsLimitAndALaterWriteStillWins) {
    using namespace std::chrono_literals;
    // A 500 ms limit keeps each stalled call well under the 2 s bound checked below, with room for
    // a loaded machine.
    SecretServiceCredentialStore bounded(500ms);
    ASSERT_TRUE(bounded.write_secret("remembered-session", "before").has_value());
    {
        testing::StoppedKeyring stopped;
        struct Case {
            const char* name;
            std::function<Result<void>()> call;
        };
        const Case cases[] = {
            {"read",
             [&]() -> Result<void> {
                 auto read = bounded.read_secret("remembered-session");
                 if (!read) return std::unexpected(read.error());
                 return {};
             }},
            {"write", [&] { return bounded.write_secret("remembered-session", "late"); }},
            {"delete", [&] { return bounded.delete_secret("remembered-session"); }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const auto started = std::chrono::steady_clock::now();
            const auto answer = c.call();
            EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
            ASSERT_FALSE(answer.has_value());
            // A stall must surface as the store's own no-answer error, not as some other bus
            // failure.
            EXPECT_EQ(answer.error(), credential_store_no_answer());
        }
    }
    // Written after the given-up "late" write and the delete, so reading "after" shows that
    // neither of them overrides it.
    ASSERT_TRUE(store.write_secret("remembered-session", "after").has_value());
    EXPECT_EQ(store.read_secret("remembered-session").value(), "after");
    ASSERT_TRUE(store.delete_secret("remembered-session").has_value());
}

}  // namespace
}  // namespace tarvel
