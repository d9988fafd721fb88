#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvel {

// The one error type of the system. Kinds are ordered as the page's codes expect them; a disk without
// room, which code decides on apart from bad input and bad files, comes last and reaches the page as a
// Validation does.
class AppError {
public:
    enum class Kind {
        InvalidCredentials,
        AccountDisabled,
        NotAuthenticated,
        Forbidden,
        WebOnly,
        OtherBusiness,
        Validation,
        TooManyAttempts,
        Internal,
        DiskFull,
    };

    static AppError invalid_credentials() { return AppError(Kind::InvalidCredentials); }
    static AppError account_disabled() { return AppError(Kind::AccountDisabled); }
    static AppError not_authenticated() { return AppError(Kind::NotAuthenticated); }
    static AppError forbidden() { return AppError(Kind::Forbidden); }
    static AppError web_only() { return AppError(Kind::WebOnly); }
    static AppError other_business() { return AppError(Kind::OtherBusiness); }
    static AppError validation(std::string sentence) { return AppError(Kind::Validation, std::move(sentence)); }
    static AppError too_many_attempts(std::int64_t retry_after_secs) {
        AppError error(Kind::TooManyAttempts);
        error.retry_after_secs_ = retry_after_secs;
        return error;
    }
    static AppError internal(std::string detail) { return AppError(Kind::Internal, std::move(detail)); }
    // A write the disk had no room for, told with the sentence of what could not be done.
    static AppError disk_full(std::string sentence) { return AppError(Kind::DiskFull, std::move(sentence)); }

    Kind kind() const { return kind_; }
    // The sentence of a Validation or a DiskFull, or the detail of an Internal; empty for the other kinds.
    const std::string& text() const { return text_; }
    std::int64_t retry_after_secs() const { return retry_after_secs_; }

    std::string_view code() const;
    std::string user_message() const;
    std::string debug_string() const;

    bool operator==(const AppError&) const = default;

private:
    explicit AppError(Kind kind, std::string text = {}) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string text_;
    std::int64_t retry_after_secs_ = 0;
};

// The reply of a failed command: code first, then the user message.
struct ErrorResponse {
    std::string code;
    std::string message;
};

// Builds the reply of a failed command; an Internal error is logged here, and only here.
ErrorResponse to_error_response(AppError error);

}  // namespace tarvel
