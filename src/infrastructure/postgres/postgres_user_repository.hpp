#pragma once

#include <memory>
#include <string_view>

#include "application/ports/cloud_account_repository.hpp"
#include "application/ports/cloud_business_repository.hpp"
#include "application/ports/cloud_user_directory.hpp"
#include "infrastructure/postgres/cloud_database.hpp"
#include "infrastructure/postgres/cloud_row.hpp"

namespace tarvel {

// The columns every cloud user statement names, in the order `user_from_row` reads them.
inline constexpr std::string_view CLOUD_USER_COLUMNS =
    "id, business_id, username, display_name, role, password_hash, active, google_sub";

// One `users` row read through CLOUD_USER_COLUMNS; a role other than the three is Internal.
Result<User> user_from_row(const CloudRow& row);

// The cloud users and businesses, read on every call (nothing is cached), and the registration of new
// ones. Each call borrows one pooled connection and hands it back before it returns.
class PostgresUserRepository : public CloudUserDirectory,
                               public CloudBusinessRepository,
                               public CloudAccountRepository {
  public:
    explicit PostgresUserRepository(std::shared_ptr<CloudDatabase> database)
        : database_(std::move(database)) {}

    Result<std::optional<User>> find_cloud_user_by_username(std::string_view username) override;
    Result<std::optional<User>> find_cloud_user_by_id(std::int64_t id) override;
    // Every user of the business whatever its role or state, by user name; one bad row fails the list.
    Result<std::vector<User>> list_cloud_users_by_business(std::string_view business_id) override;

    Result<std::optional<Business>> get_cloud_business(std::string_view business_id) override;

    // Both rows in one transaction or neither. The duplicate check locks nothing: of two registrations of
    // one account at once, the later meets the unique indexes (Internal) and leaves nothing behind.
    Result<User> register_google_account(const BusinessRegistration& registration, EpochMillis now) override;

  private:
    std::shared_ptr<CloudDatabase> database_;
};

}  // namespace tarvel
