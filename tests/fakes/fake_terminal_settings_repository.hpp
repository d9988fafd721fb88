/*
 * Settings kept in memory under a mutex. Reads return a copy of what was last saved, or a
 * default-constructed TerminalSettings before any save. The time argument of a save is dropped.
 */
#pragma once

#include <mutex>
#include <optional>

#include "application/ports/terminal_settings_repository.hpp"

namespace tarvel {

// The settings in memory; the defaults until something is saved.
class FakeTerminalSettingsRepository : public TerminalSettingsRepository {
public:
    Result<TerminalSettings> get_terminal_settings() override {
        std::lock_guard lock(mutex_);
        if (failure_) return std::unexpected(*failure_);
        return settings_;
    }

    Result<void> save_terminal_settings(const TerminalSettings& settings, EpochMillis) override {
        std::lock_guard lock(mutex_);
        // A failing save leaves the earlier settings in place.
        if (failure_) return std::unexpected(*failure_);
        settings_ = settings;
        return {};
    }

    void fail_with(std::optional<AppError> failure) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(failure);
    }

private:
    mutable std::mutex mutex_;
    TerminalSettings settings_;
    std::optional<AppError> failure_;
};

}  // namespace tarvel
