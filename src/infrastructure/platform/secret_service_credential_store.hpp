#pragma once

#include "application/ports/credential_store.hpp"

namespace tarvel {

// Secrets in the desktop's Secret Service (GNOME Keyring, KWallet…) through libsecret, one item per account
// under the service "com.kelmorat.tarvel". Without a Secret Service every operation fails: a secret never
// falls back to a file.
class SecretServiceCredentialStore : public CredentialStore {
  public:
    Result<std::optional<std::string>> read_secret(std::string_view account) override;
    Result<void> write_secret(std::string_view account, std::string_view secret) override;
    Result<void> delete_secret(std::string_view account) override;
};

}  // namespace tarvel
