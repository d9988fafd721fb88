/*
 * Declares the terminal settings store on the local database, which implements the
 * TerminalSettingsRepository port. Its only state is a shared pointer to the database, and each
 * call locks it.
 */
#pragma once

#include <memory>

#include "application/ports/terminal_settings_repository.hpp"
#include "infrastructure/sqlite/local_database.hpp"

namespace tarvel {

class SqliteTerminalSettingsRepository : public TerminalSettingsRepository {
public:
    explicit SqliteTerminalSettingsRepository(std::shared_ptr<LocalDatabase> database)
        : database_(std::move(database)) {}

    Result<TerminalSettings> get_terminal_settings() override;
    Result<void> save_terminal_settings(const TerminalSettings& settings, EpochMillis now) override;

private:
    std::shared_ptr<LocalDatabase> database_;
};

}  // namespace tarvel
