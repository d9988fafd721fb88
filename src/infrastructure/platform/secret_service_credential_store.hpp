#pragma once

#include <chrono>

#include "application/ports/credential_store.hpp"

namespace tarvel {

// Secrets in the desktop's Secret Service (GNOME Keyring, KWallet…) through libsecret, one item per account
// under the service "com.kelmorat.tarvel". Without a Secret Service every operation fails: a secret never
// falls back to a file. A keyring that does not answer (stopped, hung, waiting on an unlock prompt) fails the
// operation once `limit` has passed: the call is cancelled then, so it holds its thread no longer.
class SecretServiceCredentialStore : public CredentialStore {
  public:
    explicit SecretServiceCredentialStore(std::chrono::milliseconds limit = CREDENTIAL_STORE_CALL_LIMIT)
        : limit_(limit) {}

    Result<std::optional<std::string>> read_secret(std::string_view account) override;
    Result<void> write_secret(std::string_view account, std::string_view secret) override;
    Result<void> delete_secret(std::string_view account) override;

  private:
    std::chrono::milliseconds limit_;
};

}  // namespace tarvel
