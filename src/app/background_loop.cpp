/*
 * Runs a periodic turn on a detached POSIX thread. start_background_loop packs the schedule,
 * prefix and turn into a heap LoopStart and passes its ownership to the new thread. That thread
 * runs run_background_loop with a real sleep that never ends the loop.
 */
#include "app/background_loop.hpp"

#include <pthread.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "domain/log.hpp"

namespace tarvel {
namespace {

constexpr std::size_t kLoopStackBytes = 2 * 1024 * 1024;

struct LoopStart {
    LoopSchedule schedule;
    std::string error_prefix;
    LoopTurn turn;
};

bool sleep_for_real(std::chrono::seconds duration) {
    std::this_thread::sleep_for(duration);
    return true;
}

void* loop_thread_main(void* argument) {
    // Taking ownership here frees the bundle if the loop ever returns.
    std::unique_ptr<LoopStart> start(static_cast<LoopStart*>(argument));
    run_background_loop(start->schedule, start->error_prefix, start->turn, sleep_for_real);
    return nullptr;
}

}  // namespace

void run_background_loop(const LoopSchedule& schedule, std::string_view error_prefix, const LoopTurn& turn,
                         const LoopSleep& sleep) {
    // A false from the first sleep ends the loop before any turn runs.
    if (!sleep(schedule.first_delay)) return;
    for (;;) {
        if (auto outcome = turn(); !outcome) {
            log_line(std::string(error_prefix) + outcome.error().debug_string());
        }
        if (!sleep(schedule.period)) return;
    }
}

Result<void> start_background_loop(LoopSchedule schedule, std::string error_prefix, LoopTurn turn) {
    auto start = std::make_unique<LoopStart>(LoopStart{schedule, std::move(error_prefix), std::move(turn)});
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kLoopStackBytes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int failure = pthread_create(&thread, &attributes, loop_thread_main, start.get());
    // Threads keep the attributes they were created with, so destroying them now does not touch
    // the new thread.
    pthread_attr_destroy(&attributes);
    // On failure the bundle is still owned by start and is freed on return.
    if (failure != 0) {
        return std::unexpected(AppError::internal(std::string("no se pudo crear un hilo: ") + std::strerror(failure)));
    }
    start.release();  // the thread owns it now
    return {};
}

}  // namespace tarvel
