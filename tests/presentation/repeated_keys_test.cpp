/*
 * Tests parse_call_arguments and the repeated-key helpers. Parsing keeps object keys in order;
 * where an object repeats a key, the later value stands and the object is marked so that
 * repeated_key names that key. repeated_key looks at one object, while repeated_key_within
 * searches a whole value in document order. The tests also pin the parser's refusals with their
 * reasons, how out-of-range integers are read, and that a very large object is read with its
 * repeated key.
 */
#include "presentation/repeated_keys.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace tarvel {
namespace {

// Only parsed["b"][1] has x twice at its own level (values 2 and 4), so only it is marked and x
// reads 4; the nested z object and the x chain have one x per object.
TEST(CallArguments, OnlyAKeyRepeatedWithinOneObjectMarksThatObjectAndTheLaterValueStands) {
    const Json parsed =
        parse_call_arguments(
            R"({"a":{"x":1,"y":2},"b":[{"x":1},{"x":2,"z":{"x":3},"x":4}],"x":{"x":{"x":5}}})")
            .value();
    EXPECT_EQ(repeated_key(parsed), std::nullopt);
    EXPECT_EQ(repeated_key(parsed["a"]), std::nullopt);
    EXPECT_EQ(repeated_key(parsed["b"][0]), std::nullopt);
    EXPECT_EQ(repeated_key(parsed["b"][1]), "x");
    EXPECT_EQ(parsed["b"][1]["x"], 4);
    EXPECT_EQ(repeated_key(parsed["b"][1]["z"]), std::nullopt);
    EXPECT_EQ(parsed["x"]["x"]["x"], 5);
    // Key order is kept.
    EXPECT_EQ(parsed["a"].dump(), R"({"x":1,"y":2})");

    // On the top value, repeated_key_within finds the x repeated inside b[1], although the top
    // object itself repeats nothing.
    EXPECT_EQ(repeated_key_within(parsed), "x");
    EXPECT_EQ(repeated_key_within(parsed["a"]), std::nullopt);
    EXPECT_EQ(repeated_key_within(Json(7)), std::nullopt);
    // The first object in document order that repeats a key names it.
    EXPECT_EQ(repeated_key_within(parse_call_arguments(R"([{"a":{"p":1,"p":2}},{"q":1,"q":2}])").value()),
              "p");
}

// Nesting 129 arrays deep is refused while 128 is accepted, so the limit is 128 levels.
TEST(CallArguments, TextThatIsNotOneJsonValueIsRefusedWithTheReason) {
    struct Case {
        std::string_view name;
        std::string text;
        std::string_view reason;
    };
    const Case cases[] = {
        {"broken object", R"({"a":)", "unexpected end of input"},
        {"text after the value", R"({"a":1} x)", "expected end of input"},
        {"number beyond any double", R"({"a":1e400})", "number overflow"},
        {"lone surrogate", R"({"a":"\ud800"})", "surrogate"},
        {"no text at all", "", "unexpected end of input"},
        {"nested deeper than 128", std::string(129, '[') + std::string(129, ']'), "recursion limit exceeded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parse_call_arguments(c.text);
        ASSERT_FALSE(parsed);
        EXPECT_NE(parsed.error().find(c.reason), std::string::npos) << parsed.error();
    }
    EXPECT_TRUE(parse_call_arguments(std::string(128, '[') + std::string(128, ']')));
}

// Integers above the uint64 range saturate to its maximum, e.g. 2^64 reads as
// 18446744073709551615. 2^63 fits unsigned and −2^63 fits signed, while −2^63−1 falls below both
// and becomes a double.
TEST(CallArguments, IntegersBeyondSixtyFourBitsStayIntegers) {
    constexpr auto largest = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::string_view text;
        Json value;
    };
    const Case cases[] = {
        {"18446744073709551615", Json(largest)},
        {"18446744073709551616", Json(largest)},
        {"100000000000000000000000000000", Json(largest)},
        {"9223372036854775808", Json(std::uint64_t{9223372036854775808u})},
        {"-9223372036854775808", Json(std::numeric_limits<std::int64_t>::min())},
        // Fractions, exponents and integers below the signed range stay what they are: not integers.
        {"1e20", Json(1e20)},
        {"2.0", Json(2.0)},
        {"-9223372036854775809", Json(-9223372036854775809.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Json parsed = parse_call_arguments("{\"limit\":" + std::string(c.text) + "}").value();
        EXPECT_EQ(parsed["limit"].type(), c.value.type());
        EXPECT_EQ(parsed["limit"], c.value);
    }
}

// Checking an object of n keys for a repeated key once took n² steps: minutes at this size.
TEST(CallArguments, AnObjectOfThreeHundredThousandKeysIsReadWithItsRepeatedKey) {
    // 300000 distinct keys, then k7 again with −7: the parse must report k7, keep the later value
    // and add one member for the mark.
    constexpr int keys = 300'000;
    std::string text = "{";
    for (int i = 0; i < keys; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"k7\":-7}";
    const Json parsed = parse_call_arguments(text).value();
    EXPECT_EQ(parsed.size(), static_cast<std::size_t>(keys) + 1);  // the keys and the mark
    EXPECT_EQ(repeated_key(parsed), "k7");
    EXPECT_EQ(parsed["k7"], -7);
    EXPECT_EQ(parsed["k299999"], 299'999);
}

}  // namespace
}  // namespace tarvel
