/*
 * Reads the "input" records of the user administration commands. record_members hands back one
 * member per key, in the order of the key array it is given, so each reader takes members[i] as
 * the value of the i-th key. For example, in a create record members[2] is "role". Each value is
 * then read with its type's reader, and the first failure refuses the record.
 */
#include "presentation/user_admin_dto.hpp"

#include <array>

#include "presentation/record_members.hpp"

namespace tarvel {

namespace {

// The index reads below depend on this order, so a key moved here must be moved in its reader too.
constexpr std::array<std::string_view, 4> CREATE_KEYS = {"username", "displayName", "role", "password"};
constexpr std::array<std::string_view, 3> UPDATE_KEYS = {"id", "displayName", "role"};
constexpr std::array<std::string_view, 2> ACTIVE_KEYS = {"id", "active"};
constexpr std::array<std::string_view, 2> RESET_KEYS = {"id", "password"};

}  // namespace

RecordRead<UserDraft> read_create_user_dto(const Json& value) {
    const auto members = TRY(record_members(value, "CreateUserDto", CREATE_KEYS));
    UserDraft draft;
    draft.username = TRY(read_string(*members[0]));
    draft.display_name = TRY(read_string(*members[1]));
    draft.role = TRY(read_string(*members[2]));
    draft.password = TRY(read_string(*members[3]));
    return draft;
}

RecordRead<UserChange> read_update_user_dto(const Json& value) {
    const auto members = TRY(record_members(value, "UpdateUserDto", UPDATE_KEYS));
    UserChange change;
    change.id = TRY(read_int64(*members[0]));
    change.display_name = TRY(read_string(*members[1]));
    change.role = TRY(read_string(*members[2]));
    return change;
}

RecordRead<UserActiveInput> read_user_active_dto(const Json& value) {
    const auto members = TRY(record_members(value, "UserActiveDto", ACTIVE_KEYS));
    // Braced initializers are evaluated left to right, so a bad id is reported before a bad
    // "active".
    return UserActiveInput{TRY(read_int64(*members[0])), TRY(read_bool(*members[1]))};
}

RecordRead<PasswordResetInput> read_reset_password_dto(const Json& value) {
    const auto members = TRY(record_members(value, "ResetPasswordDto", RESET_KEYS));
    return PasswordResetInput{TRY(read_int64(*members[0])), TRY(read_string(*members[1]))};
}

}  // namespace tarvel
