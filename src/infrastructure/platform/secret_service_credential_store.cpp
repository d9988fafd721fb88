#include "infrastructure/platform/secret_service_credential_store.hpp"

#include <libsecret/secret.h>
#include <sodium.h>

#include <memory>

namespace tarvel {
namespace {

constexpr const char* service_name = "com.kelmorat.tarvel";

const SecretSchema* credential_schema() {
    static const SecretSchema schema = {
        "com.kelmorat.tarvel.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &schema;
}

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorHolder = std::unique_ptr<GError, ErrorFree>;

// libsecret wipes the secret's memory when it frees it; our copy is the caller's to keep.
struct PasswordFree {
    void operator()(gchar* password) const { secret_password_free(password); }
};
using PasswordHolder = std::unique_ptr<gchar, PasswordFree>;

AppError store_error(const ErrorHolder& error) {
    return AppError::internal(error && error->message ? error->message : "credential store failure");
}

}  // namespace

Result<std::optional<std::string>> SecretServiceCredentialStore::read_secret(std::string_view account) {
    const std::string account_text(account);
    GError* raw_error = nullptr;
    PasswordHolder password(secret_password_lookup_sync(credential_schema(), nullptr, &raw_error, "service",
                                                        service_name, "account", account_text.c_str(),
                                                        nullptr));
    const ErrorHolder error(raw_error);
    if (error) return std::unexpected(store_error(error));
    if (!password) return std::optional<std::string>{};
    return std::optional<std::string>(password.get());
}

Result<void> SecretServiceCredentialStore::write_secret(std::string_view account, std::string_view secret) {
    const std::string account_text(account);
    const std::string label = std::string(service_name) + " (" + account_text + ")";
    std::string secret_text(secret);
    GError* raw_error = nullptr;
    // The default collection replaces an item with the same attributes, so a write is create-or-replace.
    const gboolean stored = secret_password_store_sync(
        credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret_text.c_str(), nullptr,
        &raw_error, "service", service_name, "account", account_text.c_str(), nullptr);
    sodium_memzero(secret_text.data(), secret_text.size());
    const ErrorHolder error(raw_error);
    if (error || !stored) return std::unexpected(store_error(error));
    return {};
}

Result<void> SecretServiceCredentialStore::delete_secret(std::string_view account) {
    const std::string account_text(account);
    GError* raw_error = nullptr;
    // FALSE without an error means there was nothing to delete, which counts as deleted.
    secret_password_clear_sync(credential_schema(), nullptr, &raw_error, "service", service_name, "account",
                               account_text.c_str(), nullptr);
    const ErrorHolder error(raw_error);
    if (error) return std::unexpected(store_error(error));
    return {};
}

}  // namespace tarvel
