/*
 * Runs the start-up hook once on its own thread and posts the outcome to the event loop. There a
 * failure goes to failed, while success marks the services ready and runs the queued work in the
 * order it arrived.
 */
#include "shell/background_startup.hpp"

#include <utility>

namespace tarvel {

BackgroundStartup::BackgroundStartup(StartupHook hook, ToLoop to_loop, Failed failed)
    : hook_(std::move(hook)), to_loop_(std::move(to_loop)), failed_(std::move(failed)) {}

BackgroundStartup::~BackgroundStartup() {
    if (thread_.joinable()) thread_.join();
}

void BackgroundStartup::start() {
    // A running or finished hook is never started again, so repeated calls start it at most once.
    if (thread_.joinable() || finished_) return;
    thread_ = std::thread([this] {
        if (auto started = hook_(); !started) {
            to_loop_([this, error = std::move(started.error())] { failed_(error); });
            return;
        }
        to_loop_([this] { finish(); });
    });
}

void BackgroundStartup::after_start(std::function<void()> work) {
    if (finished_) {
        work();
        return;
    }
    waiting_.push_back(std::move(work));
    start();
}

void BackgroundStartup::finish() {
    finished_ = true;
    // Work run here may ask for more, which then runs at once.
    for (auto& work : std::exchange(waiting_, {})) work();
}

}  // namespace tarvel
