/*
 * Declares the user store on the local database, which implements the UserRepository port. It
 * keeps a shared pointer to the database and nothing else. Each method locks the database for the
 * length of one call, and save_user also opens a transaction.
 */
#pragma once

#include <memory>

#include "application/ports/user_repository.hpp"
#include "infrastructure/sqlite/local_database.hpp"

namespace tarvel {

class SqliteUserRepository : public UserRepository {
public:
    explicit SqliteUserRepository(std::shared_ptr<LocalDatabase> database) : database_(std::move(database)) {}

    Result<std::optional<User>> find_user_by_username(std::string_view username) override;
    Result<std::optional<User>> find_user_by_id(std::int64_t id) override;
    Result<std::vector<User>> list_users_by_business(std::string_view business_id) override;
    Result<void> save_user(const User& user) override;
    Result<void> delete_user(std::int64_t id) override;
    Result<std::vector<std::int64_t>> list_user_ids() override;

private:
    std::shared_ptr<LocalDatabase> database_;
};

}  // namespace tarvel
