#pragma once

#include <cstdint>
#include <string>

#include "application/user_administration.hpp"
#include "presentation/command_call.hpp"
#include "presentation/json.hpp"

namespace tarvel {

struct UserActiveInput {
    std::int64_t id = 0;
    bool active = false;
};

struct PasswordResetInput {
    std::int64_t id = 0;
    std::string password;
};

// The "input" records of the users commands, each an object or an array of exactly its values:
// `CreateUserDto` "username", "displayName", "role", "password";
// `UpdateUserDto` "id", "displayName", "role";
// `UserActiveDto` "id", "active";
// `ResetPasswordDto` "id", "password".
RecordRead<UserDraft> read_create_user_dto(const Json& value);
RecordRead<UserChange> read_update_user_dto(const Json& value);
RecordRead<UserActiveInput> read_user_active_dto(const Json& value);
RecordRead<PasswordResetInput> read_reset_password_dto(const Json& value);

}  // namespace tarvel
