// The users resource of the web API, on WebApiClient.
#include "infrastructure/http/web_api_bodies.hpp"
#include "infrastructure/http/web_api_client.hpp"
#include "infrastructure/http/web_api_replies.hpp"

namespace tarvel {

namespace {

// The result type is the reader's success type, taken from decltype(reader("")). A body that did
// not arrive whole becomes Internal carrying the transport's description unchanged. A body the
// reader rejects becomes Internal prefixed with "Failed to read JSON: ".
template <class Reader>
auto read_reply(const WebApiReply& reply, Reader reader)
    -> Result<typename decltype(reader(""))::value_type> {
    if (!reply.body) return std::unexpected(AppError::internal(reply.body.error()));
    auto read = reader(*reply.body);
    if (!read) return std::unexpected(AppError::internal("Failed to read JSON: " + read.error()));
    return std::move(*read);
}

}  // namespace

Result<std::vector<User>> WebApiClient::list_web_users(std::int64_t acting_user) {
    const WebApiReply reply = TRY(authorized_users_request(acting_user, "GET", std::nullopt));
    std::vector<User> users;
    // One user whose role does not convert fails the whole list, and users keep the order the web
    // API sent.
    for (RemoteUser& remote : TRY(read_reply(reply, read_remote_users_json))) {
        users.push_back(TRY(into_user(std::move(remote))));
    }
    return users;
}

Result<User> WebApiClient::create_web_user(std::int64_t acting_user, const NewWebUser& user) {
    // The request body is built first; if it cannot be built, nothing is sent.
    const WebApiReply reply = TRY(authorized_users_request(acting_user, "POST", TRY(create_user_body(user))));
    return into_user(TRY(read_reply(reply, read_remote_user_json)));
}

Result<void> WebApiClient::set_web_user_active(std::int64_t acting_user, std::int64_t id, bool active) {
    // The reply body is ignored. authorized_users_request returns only replies with a status below
    // 300, so reaching the next line means the change was accepted.
    TRY(authorized_users_request(acting_user, "PATCH", TRY(set_active_body(id, active))));
    return {};
}

Result<void> WebApiClient::update_web_user(std::int64_t acting_user, std::int64_t id,
                                           std::string_view display_name, Role role) {
    TRY(authorized_users_request(acting_user, "PATCH", TRY(update_user_body(id, display_name, role))));
    return {};
}

Result<void> WebApiClient::reset_web_user_password(std::int64_t acting_user, std::int64_t id,
                                                   std::string_view password) {
    TRY(authorized_users_request(acting_user, "PATCH", TRY(reset_password_body(id, password))));
    return {};
}

}  // namespace tarvel
