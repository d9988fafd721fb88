/*
 * Declares the terminal store on the local database, which implements the TerminalRepository port.
 * Its only state is a shared pointer to the database, and each method locks it for one call.
 */
#pragma once

#include <memory>

#include "application/ports/terminal_repository.hpp"
#include "infrastructure/sqlite/local_database.hpp"

namespace tarvel {

class SqliteTerminalRepository : public TerminalRepository {
public:
    explicit SqliteTerminalRepository(std::shared_ptr<LocalDatabase> database) : database_(std::move(database)) {}

    Result<Terminal> ensure_terminal(const EntityId& new_terminal_id, EpochMillis now) override;
    Result<std::optional<EntityId>> assign_business(const EntityId& business_id, EpochMillis now) override;

private:
    std::shared_ptr<LocalDatabase> database_;
};

}  // namespace tarvel
