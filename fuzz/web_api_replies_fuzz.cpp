// Web API reply bodies: the strict JSON reader answers what a lenient reader would (and refuses only
// more), and each reply reader answers the members the body holds or a fault that never quotes it.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "infrastructure/http/strict_json.hpp"
#include "infrastructure/http/web_api_replies.hpp"
#include "reply_fault.hpp"

namespace tarvel {
namespace {

using nlohmann::json;

// Checks that a read user carries exactly the body's id, username, displayName, role and
// businessId values. It also checks that into_user accepts only the three listed roles and then
// gives an active local user with no password hash and no Google subject.
void check_user(const RemoteUser& user, const json& value) {
    FUZZ_CHECK(value.is_object());
    FUZZ_CHECK(json(user.id) == value.at("id"));
    FUZZ_CHECK(json(user.username) == value.at("username") &&
               json(user.display_name) == value.at("displayName"));
    FUZZ_CHECK(json(user.role) == value.at("role") && json(user.business_id) == value.at("businessId"));
    const auto local = into_user(user);
    FUZZ_CHECK(local.has_value() ==
               (user.role == "super_admin" || user.role == "admin" || user.role == "cashier"));
    if (local) FUZZ_CHECK(local->active && local->password_hash.empty() && !local->google_sub);
}

}  // namespace
}  // namespace tarvel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvel;
    const std::string_view body(reinterpret_cast<const char*>(data), size);

    // A body the strict reader refuses ends the run here, so every check below works on a parsed
    // document.
    const auto strict = parse_strict_json(body);
    check_reply_fault(strict);
    if (!strict) return 0;
    // With exceptions off, json::parse yields a discarded value on failure, so a strict success
    // must also be a lenient success with an equal value.
    const json lenient = json::parse(body, nullptr, false);
    FUZZ_CHECK(!lenient.is_discarded() && lenient == *strict);
    // Dumping and parsing again must give the same value, so the strict reader accepts what the
    // library itself writes.
    const auto again = parse_strict_json(strict->dump());
    FUZZ_CHECK(again && *again == *strict);

    const auto login = read_login_response_json(body);
    check_reply_fault(login);
    if (login) {
        check_user(login->user, strict->at("user"));
        FUZZ_CHECK(json(login->access_token) == strict->at("accessToken"));
        FUZZ_CHECK(json(login->refresh_token) == strict->at("refreshToken"));
    }
    const auto user = read_remote_user_json(body);
    check_reply_fault(user);
    if (user) check_user(*user, *strict);
    const auto users = read_remote_users_json(body);
    check_reply_fault(users);
    if (users) {
        // A users reply must come from an array of the same length, and each element is checked
        // against its entry.
        FUZZ_CHECK(strict->is_array() && users->size() == strict->size());
        for (std::size_t i = 0; i < users->size(); ++i) check_user((*users)[i], (*strict)[i]);
    }
    return 0;
}
