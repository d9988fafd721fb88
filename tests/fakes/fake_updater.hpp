/*
 * Each method returns the answer a test stored in next_check, next_download or next_install. By
 * default no update is available, and downloads and installs succeed.
 */
#pragma once

#include <functional>
#include <mutex>

#include "application/ports/updater.hpp"

namespace tarvel {

// An updater whose answers a test sets; it counts downloads and installs.
class FakeUpdater : public Updater {
public:
    Result<std::optional<AvailableUpdate>> check_update() override {
        // Runs before the lock is taken, so the hook can call back into this fake, or hold the
        // check, without deadlocking.
        if (before_check) before_check();
        std::lock_guard lock(mutex_);
        return next_check;
    }
    Result<void> download_update() override {
        std::lock_guard lock(mutex_);
        // Counted even when the stored answer is an error.
        ++downloads;
        return next_download;
    }
    Result<void> install_update() override {
        std::lock_guard lock(mutex_);
        ++installs;
        return next_install;
    }

    std::function<void()> before_check;
    Result<std::optional<AvailableUpdate>> next_check = std::optional<AvailableUpdate>{};
    Result<void> next_download{};
    Result<void> next_install{};
    int downloads = 0;
    int installs = 0;

private:
    std::mutex mutex_;
};

}  // namespace tarvel
