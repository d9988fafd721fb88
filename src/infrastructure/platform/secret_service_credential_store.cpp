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

// One libsecret call answered on a main context of the calling thread's own, as the library's synchronous
// forms do, with a timer on that context that cancels the call once the limit has passed. A cancelled
// call answers at once; what it had already sent reaches the keyring before anything sent after it, so a
// later call still acts after it.
class BoundedCall {
  public:
    explicit BoundedCall(std::chrono::milliseconds limit)
        : context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
        g_main_context_push_thread_default(context_);
        timer_ = g_timeout_source_new(static_cast<guint>(limit.count()));
        g_source_set_callback(timer_, &BoundedCall::cancel, this, nullptr);
        g_source_attach(timer_, context_);
    }
    ~BoundedCall() {
        g_source_destroy(timer_);
        g_source_unref(timer_);
        if (result_ != nullptr) g_object_unref(result_);
        g_object_unref(cancellable_);
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    BoundedCall(const BoundedCall&) = delete;
    BoundedCall& operator=(const BoundedCall&) = delete;

    GCancellable* cancellable() const { return cancellable_; }
    static void on_ready(GObject*, GAsyncResult* result, gpointer self) {
        static_cast<BoundedCall*>(self)->result_ = G_ASYNC_RESULT(g_object_ref(result));
    }

    // The call's own answer, or its cancellation's once the limit passed.
    GAsyncResult* answer() {
        while (result_ == nullptr) g_main_context_iteration(context_, TRUE);
        return result_;
    }
    bool timed_out() const { return timed_out_; }

  private:
    static gboolean cancel(gpointer self) {
        auto* call = static_cast<BoundedCall*>(self);
        call->timed_out_ = true;
        g_cancellable_cancel(call->cancellable_);
        return G_SOURCE_REMOVE;
    }

    GMainContext* context_;
    GCancellable* cancellable_;
    GSource* timer_ = nullptr;
    GAsyncResult* result_ = nullptr;
    bool timed_out_ = false;
};

AppError store_error(const BoundedCall& call, const ErrorHolder& error) {
    if (call.timed_out()) return credential_store_no_answer();
    return AppError::internal(error && error->message ? error->message : "credential store failure");
}

}  // namespace

Result<std::optional<std::string>> SecretServiceCredentialStore::read_secret(std::string_view account) {
    const std::string account_text(account);
    BoundedCall call(limit_);
    secret_password_lookup(credential_schema(), call.cancellable(), &BoundedCall::on_ready, &call, "service",
                           service_name, "account", account_text.c_str(), nullptr);
    GError* raw_error = nullptr;
    PasswordHolder password(secret_password_lookup_finish(call.answer(), &raw_error));
    const ErrorHolder error(raw_error);
    if (error) return std::unexpected(store_error(call, error));
    if (!password) return std::optional<std::string>{};
    return std::optional<std::string>(password.get());
}

Result<void> SecretServiceCredentialStore::write_secret(std::string_view account, std::string_view secret) {
    const std::string account_text(account);
    const std::string label = std::string(service_name) + " (" + account_text + ")";
    std::string secret_text(secret);
    BoundedCall call(limit_);
    // The default collection replaces an item with the same attributes, so a write is create-or-replace.
    secret_password_store(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret_text.c_str(),
                          call.cancellable(), &BoundedCall::on_ready, &call, "service", service_name, "account",
                          account_text.c_str(), nullptr);
    sodium_memzero(secret_text.data(), secret_text.size());
    GError* raw_error = nullptr;
    const gboolean stored = secret_password_store_finish(call.answer(), &raw_error);
    const ErrorHolder error(raw_error);
    if (error || !stored) return std::unexpected(store_error(call, error));
    return {};
}

Result<void> SecretServiceCredentialStore::delete_secret(std::string_view account) {
    const std::string account_text(account);
    BoundedCall call(limit_);
    secret_password_clear(credential_schema(), call.cancellable(), &BoundedCall::on_ready, &call, "service",
                          service_name, "account", account_text.c_str(), nullptr);
    GError* raw_error = nullptr;
    // FALSE without an error means there was nothing to delete, which counts as deleted.
    secret_password_clear_finish(call.answer(), &raw_error);
    const ErrorHolder error(raw_error);
    if (error) return std::unexpected(store_error(call, error));
    return {};
}

}  // namespace tarvel
