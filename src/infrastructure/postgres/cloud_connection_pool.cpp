#include "infrastructure/postgres/cloud_connection_pool.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <pqxx/connection>
#include <pqxx/nontransaction>
#include <vector>

#include "domain/log.hpp"
#include "infrastructure/postgres/cloud_call.hpp"

namespace tarvel {

using SteadyClock = std::chrono::steady_clock;

// A connection as the pool keeps it. It never reconnects behind the pool's back: pqxx would, by default,
// synchronously on whichever thread next uses it.
struct PooledConnection {
    explicit PooledConnection(const std::string& settings)
        : connection(settings), opened_at(SteadyClock::now()), idle_since(opened_at) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        connection.inhibit_reactivation(true);
#pragma GCC diagnostic pop
    }

    pqxx::connection connection;
    SteadyClock::time_point opened_at;
    SteadyClock::time_point idle_since;
};

// What the pool, its lent connections and its threads share. An opening thread may outlive the pool
// (libpq blocks as long as the server lets it), so it keeps this alive, not the pool.
class CloudPoolState {
  public:
    CloudPoolState(std::string settings, CloudPoolTimings timings)
        : settings(std::move(settings)), timings(timings) {}

    const std::string settings;
    const CloudPoolTimings timings;

    // Ends the tests of idle connections and the loans that overrun; first, so that it goes last.
    SocketDeadlines deadlines;
    std::mutex mutex;
    std::condition_variable changed;     // a connection became idle or a slot came free
    std::condition_variable_any keeper;  // the pool is going
    std::deque<std::unique_ptr<PooledConnection>> idle;
    std::size_t open = 0;           // lent or idle
    std::size_t opening = 0;        // being opened in the background
    std::size_t waiting = 0;        // callers inside acquire
    std::string last_failure;

    bool expired(const PooledConnection& pooled, SteadyClock::time_point now) const {
        return now - pooled.opened_at >= timings.max_lifetime ||
               now - pooled.idle_since >= timings.idle_timeout;
    }

    // Takes the connections past their limits out of the idle list; the caller closes them unlocked.
    std::vector<std::unique_ptr<PooledConnection>> take_expired(SteadyClock::time_point now) {
        std::vector<std::unique_ptr<PooledConnection>> gone;
        for (auto it = idle.begin(); it != idle.end();) {
            if (expired(**it, now)) {
                gone.push_back(std::move(*it));
                it = idle.erase(it);
                --open;
            } else {
                ++it;
            }
        }
        if (!gone.empty()) changed.notify_all();
        return gone;
    }

    // Runs with the lock held and answers with it held; the query itself runs unlocked, cut off when the
    // caller's wait runs out first.
    bool passes_test(PooledConnection& pooled, SteadyClock::time_point deadline,
                     std::unique_lock<std::mutex>& lock) {
        if (!pooled.connection.is_open()) return false;
        lock.unlock();
        bool answered = false;
        bool cut_off = false;
        {
            const auto watch = deadlines.watch(pooled.connection.sock(), deadline);
            try {
                pqxx::nontransaction probe(pooled.connection);
                probe.exec("");
                answered = true;
            } catch (const std::exception&) {
            }
            cut_off = watch->cut_off();
        }
        lock.lock();
        return answered && !cut_off && pooled.connection.is_open();
    }

    // Hands a connection back: kept idle while it works, was not cut off and is young enough, else closed.
    void give_back(std::unique_ptr<PooledConnection> pooled, bool cut_off) {
        const auto now = SteadyClock::now();
        const bool reusable =
            !cut_off && pooled->connection.is_open() && now - pooled->opened_at < timings.max_lifetime;
        std::unique_ptr<PooledConnection> closing;
        std::lock_guard lock(mutex);
        if (reusable) {
            pooled->idle_since = now;
            idle.push_back(std::move(pooled));
        } else {
            closing = std::move(pooled);
            --open;
        }
        changed.notify_all();
    }
};

namespace {

constexpr auto kFirstRetryDelay = std::chrono::milliseconds(50);
constexpr auto kLongestRetryDelay = std::chrono::milliseconds(1000);

// Opens one connection for the callers waiting, trying again after failures while a caller still needs
// it; the connection goes to the idle list for whoever takes it first.
void open_for_waiting_callers(std::shared_ptr<CloudPoolState> state) {
    auto retry_delay = kFirstRetryDelay;
    for (;;) {
        std::unique_ptr<PooledConnection> pooled;
        std::string failure;
        try {
            pooled = std::make_unique<PooledConnection>(state->settings);
        } catch (const std::exception& error) {
            failure = cloud_connect_failure_cause(error);
        }
        std::unique_lock lock(state->mutex);
        if (pooled) {
            state->idle.push_back(std::move(pooled));
            ++state->open;
            --state->opening;
            state->changed.notify_all();
            return;
        }
        state->last_failure = std::move(failure);
        if (state->opening > state->waiting) {
            --state->opening;
            state->changed.notify_all();
            return;
        }
        state->changed.wait_for(lock, retry_delay);
        retry_delay = std::min(retry_delay * 2, kLongestRetryDelay);
    }
}

// Closes idle connections past their limits every sweep interval.
void keep(CloudPoolState& state, std::stop_token stop) {
    std::unique_lock lock(state.mutex);
    auto next_sweep = SteadyClock::now() + state.timings.sweep_interval;
    while (!stop.stop_requested()) {
        state.keeper.wait_until(lock, stop, next_sweep, [] { return false; });
        const auto now = SteadyClock::now();
        if (now < next_sweep) continue;
        next_sweep = now + state.timings.sweep_interval;
        auto gone = state.take_expired(now);
        lock.unlock();
        gone.clear();
        lock.lock();
    }
}

}  // namespace

CloudConnection::CloudConnection(std::shared_ptr<CloudPoolState> pool,
                                 std::unique_ptr<PooledConnection> connection,
                                 std::unique_ptr<SocketDeadlines::Watch> loan)
    : pool_(std::move(pool)), connection_(std::move(connection)), loan_(std::move(loan)) {}

CloudConnection::CloudConnection(CloudConnection&&) noexcept = default;

CloudConnection& CloudConnection::operator=(CloudConnection&& other) noexcept {
    if (this != &other) {
        give_back();
        pool_ = std::move(other.pool_);
        connection_ = std::move(other.connection_);
        loan_ = std::move(other.loan_);
    }
    return *this;
}

CloudConnection::~CloudConnection() { give_back(); }

void CloudConnection::give_back() {
    if (!connection_) return;
    const bool cut_off = loan_->cut_off();
    loan_.reset();
    pool_->give_back(std::move(connection_), cut_off);
}

bool CloudConnection::cut_off() const {
    return loan_ != nullptr && loan_->cut_off();
}

pqxx::connection_base& CloudConnection::connection() const {
    return connection_->connection;
}

CloudConnectionPool::CloudConnectionPool(std::string settings, CloudPoolTimings timings)
    : state_(std::make_shared<CloudPoolState>(std::move(settings), timings)),
      keeper_([state = state_](std::stop_token stop) { keep(*state, stop); }) {}

CloudConnectionPool::~CloudConnectionPool() = default;  // the keeper is told to stop and joined

Result<CloudConnection> CloudConnectionPool::acquire() {
    const auto deadline = SteadyClock::now() + state_->timings.acquire_timeout;
    std::unique_lock lock(state_->mutex);
    ++state_->waiting;
    struct LeaveWaiting {
        CloudPoolState& state;
        ~LeaveWaiting() { --state.waiting; }
    } leave{*state_};

    for (;;) {
        while (!state_->idle.empty()) {
            std::unique_ptr<PooledConnection> pooled = std::move(state_->idle.back());
            state_->idle.pop_back();
            if (!state_->expired(*pooled, SteadyClock::now()) &&
                state_->passes_test(*pooled, deadline, lock)) {
                auto loan = state_->deadlines.watch(pooled->connection.sock(),
                                                    SteadyClock::now() + state_->timings.loan_limit);
                return CloudConnection(state_, std::move(pooled), std::move(loan));
            }
            --state_->open;
            lock.unlock();
            pooled.reset();
            lock.lock();
        }
        if (state_->open + state_->opening < CLOUD_POOL_MAX_CONNECTIONS &&
            state_->opening < state_->waiting) {
            try {
                std::thread(open_for_waiting_callers, state_).detach();
                ++state_->opening;
            } catch (const std::exception& error) {
                log_line(std::string("nube: ") + error.what());
                return std::unexpected(AppError::internal("no se pudo abrir una conexión en segundo plano"));
            }
        }
        if (state_->changed.wait_until(lock, deadline) == std::cv_status::timeout && state_->idle.empty()) {
            // The cause of the last attempt that failed, when one did; else the attempts are still waiting.
            return std::unexpected(AppError::internal(
                state_->last_failure.empty() ? std::string(kCloudNotAnswering) : state_->last_failure));
        }
    }
}

std::size_t CloudConnectionPool::open_connections() const {
    std::lock_guard lock(state_->mutex);
    return state_->open;
}

}  // namespace tarvel
