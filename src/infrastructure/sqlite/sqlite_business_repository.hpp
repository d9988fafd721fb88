/*
 * Declares the SQLite business repository, which holds a shared handle to the local database and
 * implements the port's read and save of the business.
 */
#pragma once

#include <memory>

#include "application/ports/business_repository.hpp"
#include "infrastructure/sqlite/local_database.hpp"

namespace tarvel {

class SqliteBusinessRepository : public BusinessRepository {
public:
    explicit SqliteBusinessRepository(std::shared_ptr<LocalDatabase> database) : database_(std::move(database)) {}

    Result<std::optional<Business>> get_business() override;
    Result<void> save_business(const Business& business, EpochMillis now) override;

private:
    std::shared_ptr<LocalDatabase> database_;
};

}  // namespace tarvel
