#include "infrastructure/google/callback_request.hpp"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

TEST(CallbackRequestTest, QueryValuesTurnPlusSignsIntoSpacesBeforeDecodingEscapes) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"a+b%20c%2B", "a b c+"},
        {"4%2f0Ab", "4/0Ab"},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%zz%4g", "%zz%4g"},
        {"%C3%B1", "ñ"},
        {"", ""},
    };
    for (const auto& [raw, decoded] : cases) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(decode_query_value(raw), decoded);
    }
}

TEST(CallbackRequestTest, OnlyTheTargetOfTheFirstLineDecides) {
    using Kind = CallbackRequest::Kind;
    struct Case {
        std::string_view name;
        std::string_view bytes;
        Kind kind;
        std::string_view code;
        std::string_view state;
    };
    const Case cases[] = {
        {"a line without an end", "GET /callback?code=c&state=s HTTP/1.1", Kind::Callback, "c", "s"},
        {"words apart by a tab", "GET\t/callback?state=s&code=c\r\nHost: x\r\n", Kind::Callback, "c", "s"},
        {"the second line does not count", "GET /\r\nGET /callback?code=c&state=s\r\n", Kind::Other, "", ""},
        {"an error wins over the rest", "GET /callback?code=c&state=s&error HTTP/1.1", Kind::Refusal, "", ""},
        {"empty values are present", "GET /callback?code=&state HTTP/1.1", Kind::Callback, "", ""},
        {"an escaped key is another key", "GET /callback?code=c&st%61te=s HTTP/1.1", Kind::Other, "", ""},
        {"a value that is not UTF-8", "GET /callback?code=c&state=s&x=%C3 HTTP/1.1", Kind::Other, "", ""},
        {"bytes that are not UTF-8 elsewhere", "GET /callback?code=c&state=s HTTP/1.1\r\nX: \xff\r\n",
         Kind::Callback, "c", "s"},
        {"one word", "/callback?code=c&state=s", Kind::Other, "", ""},
        {"nothing", "", Kind::Other, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CallbackRequest request = classify_callback_request(c.bytes);
        EXPECT_EQ(request.kind, c.kind);
        EXPECT_EQ(request.code, c.code);
        EXPECT_EQ(request.state, c.state);
    }
}

}  // namespace
}  // namespace tarvel
