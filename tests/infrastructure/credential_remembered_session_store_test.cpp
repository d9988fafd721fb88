#include "infrastructure/platform/credential_remembered_session_store.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_credential_store.hpp"

namespace tarvel {
namespace {

TEST(CredentialRememberedSessionStore, KeepsTheTokenUnderItsOwnAccount) {
    auto credentials = std::make_shared<FakeCredentialStore>();
    CredentialRememberedSessionStore store(credentials);
    EXPECT_EQ(store.load_remembered_token().value(), std::nullopt);
    EXPECT_TRUE(store.delete_remembered_token());
    ASSERT_TRUE(store.save_remembered_token("abc123"));
    EXPECT_EQ(credentials->read_secret("remembered-session").value(), "abc123");
    EXPECT_EQ(credentials->read_secret("pos-api-refresh").value(), std::nullopt);
    EXPECT_EQ(store.load_remembered_token().value(), "abc123");
    ASSERT_TRUE(store.delete_remembered_token());
    EXPECT_EQ(store.load_remembered_token().value(), std::nullopt);
}

TEST(CredentialRememberedSessionStore, AFailingStoreIsAnError) {
    auto credentials = std::make_shared<FakeCredentialStore>();
    credentials->failing = true;
    CredentialRememberedSessionStore store(credentials);
    EXPECT_FALSE(store.save_remembered_token("x"));
    EXPECT_FALSE(store.load_remembered_token());
    EXPECT_FALSE(store.delete_remembered_token());
}

}  // namespace
}  // namespace tarvel
