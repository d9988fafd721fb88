#pragma once

#include <memory>
#include <string_view>

#include "application/ports/credential_store.hpp"
#include "application/ports/remembered_session_store.hpp"

namespace tarvel {

// The credential-store account that holds the remembered-session token.
inline constexpr std::string_view REMEMBERED_SESSION_ACCOUNT = "remembered-session";

// The remembered-session token in the desktop's credential store, never in a file.
class CredentialRememberedSessionStore : public RememberedSessionStore {
  public:
    explicit CredentialRememberedSessionStore(std::shared_ptr<CredentialStore> credentials)
        : credentials_(std::move(credentials)) {}

    Result<void> save_remembered_token(std::string_view token) override {
        return credentials_->write_secret(REMEMBERED_SESSION_ACCOUNT, token);
    }
    Result<std::optional<std::string>> load_remembered_token() override {
        return credentials_->read_secret(REMEMBERED_SESSION_ACCOUNT);
    }
    Result<void> delete_remembered_token() override {
        return credentials_->delete_secret(REMEMBERED_SESSION_ACCOUNT);
    }

  private:
    std::shared_ptr<CredentialStore> credentials_;
};

}  // namespace tarvel
