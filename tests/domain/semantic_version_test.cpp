/*
 * Tests parse_semantic_version and the ordering and text of the value it returns. Ordering cases
 * are checked in both directions. Parsing cases list each accepted text with its canonical form
 * and each refused one. An optional leading v, even repeated, is dropped both in comparison and in
 * the written text.
 */
#include "domain/semantic_version.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace tarvel {
namespace {

// Parses both texts and compares them with the three-way operator; every text in the ordering
// cases is expected to parse.
std::strong_ordering order_of(std::string_view left, std::string_view right) {
    const auto a = parse_semantic_version(left);
    const auto b = parse_semantic_version(right);
    EXPECT_TRUE(a && b) << left << " / " << right;
    return *a <=> *b;
}

TEST(SemanticVersion, OrdersByNumbersThenPreReleaseThenBuild) {
    using std::strong_ordering;
    struct Case {
        std::string_view left;
        std::string_view right;
        strong_ordering expected;
    };
    // Numeric parts compare as integers, and a release ranks above its own pre-releases. Build
    // metadata matters only when all else ties. It is compared identifier by identifier with
    // numbers as numbers (2 below 10) and a letter above a digit. With equal value, 007 still
    // ranks above 7, so different texts never compare equal.
    const Case cases[] = {
        {"0.5.1", "0.5.1", strong_ordering::equal},
        {"0.5.2", "0.5.1", strong_ordering::greater},
        {"0.5.0", "0.5.1", strong_ordering::less},
        {"0.10.0", "0.9.9", strong_ordering::greater},  // numbers, not text
        {"1.0.0", "0.99.99", strong_ordering::greater},
        {"v0.5.2", "0.5.2", strong_ordering::equal},
        {"vv0.5.2", "0.5.2", strong_ordering::equal},
        // The standard's own chain, each lower than the next.
        {"1.0.0-alpha", "1.0.0-alpha.1", strong_ordering::less},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta", strong_ordering::less},
        {"1.0.0-alpha.beta", "1.0.0-beta", strong_ordering::less},
        {"1.0.0-beta", "1.0.0-beta.2", strong_ordering::less},
        {"1.0.0-beta.2", "1.0.0-beta.11", strong_ordering::less},
        {"1.0.0-beta.11", "1.0.0-rc.1", strong_ordering::less},
        {"1.0.0-rc.1", "1.0.0", strong_ordering::less},
        {"0.6.0", "0.6.0-rc.1", strong_ordering::greater},
        {"0.6.0-rc.1", "0.5.9", strong_ordering::greater},
        // Build metadata: only a tie-break after everything else.
        {"0.5.1+build.1", "0.5.1", strong_ordering::greater},
        {"0.5.1+build.2", "0.5.1+build.10", strong_ordering::less},
        {"0.5.1+b", "0.5.1+1", strong_ordering::greater},
        {"0.5.1+007", "0.5.1+7", strong_ordering::greater},
        {"0.5.1+zzz", "0.5.2", strong_ordering::less},
        {"0.5.1-rc.1+build", "0.5.1", strong_ordering::less},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " vs " + std::string(c.right));
        EXPECT_TRUE(order_of(c.left, c.right) == c.expected);
        // Writing 0 <=> expected flips the expected result, so each pair also proves the reverse
        // comparison agrees.
        EXPECT_TRUE(order_of(c.right, c.left) == 0 <=> c.expected);
    }
}

TEST(SemanticVersion, ReadsOnlyWellFormedVersionsAndWritesThemWithoutTheLetterV) {
    struct Case {
        std::string_view text;
        std::string_view canonical;  // empty: refused
    };
    // Leading zeros are refused in the numeric core and in numeric pre-release identifiers but
    // kept in build metadata (build.05). Empty identifiers, underscores, a leading blank, a
    // capital V and a fourth number are refused. The largest 64-bit unsigned value parses, and one
    // more is refused.
    const Case cases[] = {
        {"0.5.1", "0.5.1"},
        {"v1.2.3-rc.1+build.05", "1.2.3-rc.1+build.05"},
        {"1.0.0-x-y.7", "1.0.0-x-y.7"},
        {"18446744073709551615.0.0", "18446744073709551615.0.0"},
        {"", ""},
        {"v", ""},
        {"1.2", ""},
        {"1.2.3.4", ""},
        {"01.2.3", ""},
        {"1.2.3-01", ""},
        {"1.2.3-", ""},
        {"1.2.3+", ""},
        {"1.2.3-rc..1", ""},
        {"1.2.3-rc_1", ""},
        {" 1.2.3", ""},
        {"V1.2.3", ""},
        {"1.2.x", ""},
        {"18446744073709551616.0.0", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const auto version = parse_semantic_version(c.text);
        if (c.canonical.empty()) {
            EXPECT_FALSE(version);
        } else {
            ASSERT_TRUE(version);
            // The written text drops the leading v but otherwise keeps the accepted text as given.
            EXPECT_EQ(version->text(), c.canonical);
        }
    }
}

}  // namespace
}  // namespace tarvel
