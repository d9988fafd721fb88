/*
 * Checks the token generator: each new token is 64 lowercase hex characters and two calls give
 * different tokens. hash_token returns the lowercase hex SHA-256 of the token's text, checked
 * against fixed digests and on a freshly made token.
 */
#include "infrastructure/platform/sodium_token_generator.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarvel {
namespace {

// True when every character is a digit or a to f. An empty text also passes, so the tests check
// the size separately.
bool is_lower_hex(const std::string& text) {
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(SodiumTokenGenerator, TokensAre64LowerHexCharactersAndDiffer) {
    SodiumTokenGenerator generator;
    const std::string first = generator.new_token();
    const std::string second = generator.new_token();

    EXPECT_EQ(first.size(), 64u);
    EXPECT_TRUE(is_lower_hex(first)) << first;
    EXPECT_EQ(second.size(), 64u);
    EXPECT_TRUE(is_lower_hex(second)) << second;
    EXPECT_NE(first, second);
}

TEST(SodiumTokenGenerator, HashIsTheLowerHexSha256OfTheTokenText) {
    struct Case {
        std::string token;
        std::string digest;
    };
    // The empty text and a three-letter text pin the digest for the shortest inputs.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // A token's text is hashed, not the 32 bytes it encodes.
        {std::string(64, '0'), "60e05bd1b195af2f94112fa7197a5c88289058840ce7c6df9693756bc6250f55"},
    };
    // Declared const because hash_token must be callable on a const generator, which this test
    // also pins.
    const SodiumTokenGenerator generator;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(generator.hash_token(c.token), c.digest);
    }
}

TEST(SodiumTokenGenerator, HashOfANewTokenIsAnotherLowerHexText) {
    SodiumTokenGenerator generator;
    const std::string token = generator.new_token();
    const std::string digest = generator.hash_token(token);

    EXPECT_EQ(digest.size(), 64u);
    EXPECT_TRUE(is_lower_hex(digest)) << digest;
    EXPECT_NE(digest, token);
}

}  // namespace
}  // namespace tarvel
