// What reaches the Google sign-in from outside: the browser's request to the loopback listener and the
// token and userinfo replies. A request is classified with texts that are UTF-8, a query value encoded by
// our own encoder decodes back unchanged, and a reply reader answers the members the body holds or a
// fault that never quotes it.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "domain/unicode_text.hpp"
#include "fuzz_check.hpp"
#include "infrastructure/google/callback_request.hpp"
#include "infrastructure/google/google_replies.hpp"
#include "infrastructure/google/oauth_query.hpp"
#include "infrastructure/http/strict_json.hpp"
#include "reply_fault.hpp"

namespace tarvel {
namespace {

using nlohmann::json;

void check_request(std::string_view bytes) {
    const CallbackRequest request = classify_callback_request(bytes);
    if (request.kind == CallbackRequest::Kind::Callback) {
        FUZZ_CHECK(is_well_formed_utf8(request.code) && is_well_formed_utf8(request.state));
    } else {
        FUZZ_CHECK(request.code.empty() && request.state.empty());
    }
}

// The input split at its first NUL byte as a code and a state, sent the way Google sends them.
void check_round_trip(std::string_view bytes) {
    const std::size_t split = bytes.find('\0');
    const std::string_view code = bytes.substr(0, split);
    const std::string_view state =
        split == std::string_view::npos ? std::string_view() : bytes.substr(split + 1);
    FUZZ_CHECK(decode_query_value(percent_encode(code)) == code);
    FUZZ_CHECK(decode_query_value(bytes).size() <= bytes.size());
    if (!is_well_formed_utf8(code) || !is_well_formed_utf8(state)) return;

    const std::string target = std::string(CALLBACK_PATH) + "?" +
                               encode_query({{"state", state}, {"code", code}, {"scope", "email"}});
    const CallbackRequest request =
        classify_callback_request("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    FUZZ_CHECK(request.kind == CallbackRequest::Kind::Callback && request.code == code &&
               request.state == state);
}

void check_replies(std::string_view body) {
    const auto strict = parse_strict_json(body);
    const auto token = read_token_response(body);
    check_reply_fault(token);
    if (token) FUZZ_CHECK(strict && json(*token) == strict->at("access_token"));

    const auto profile = read_user_info(body);
    check_reply_fault(profile);
    if (!profile) return;
    FUZZ_CHECK(strict && json(profile->sub) == strict->at("sub"));
    const auto member_text = [&](const char* key) {
        const auto found = strict->find(key);
        return found == strict->end() || found->is_null() ? std::string() : found->get<std::string>();
    };
    FUZZ_CHECK(profile->email == member_text("email") && profile->name == member_text("name"));
    FUZZ_CHECK(profile->email_verified == strict->value("email_verified", false));
}

}  // namespace
}  // namespace tarvel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    tarvel::check_request(bytes);
    tarvel::check_round_trip(bytes);
    tarvel::check_replies(bytes);
    return 0;
}
