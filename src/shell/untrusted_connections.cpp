/*
 * Keeps a mutex-guarded queue of connections still waiting for the token. admit queues one and
 * sheds the oldest past the cap, while trust and leave both only drop an entry by its id.
 */
#include "shell/untrusted_connections.hpp"

#include <sys/socket.h>

#include <algorithm>

namespace tarvel {

UntrustedConnections::Id UntrustedConnections::admit(int socket) {
    std::lock_guard lock(mutex_);
    waiting_.push_back({++last_id_, socket});
    // With a cap of 2, the third admit shuts down the first socket and drops it from the queue.
    while (waiting_.size() > cap_) {
        ::shutdown(waiting_.front().socket, SHUT_RDWR);
        waiting_.pop_front();
    }
    return last_id_;
}

void UntrustedConnections::trust(Id id) {
    forget(id);
}

void UntrustedConnections::leave(Id id) {
    forget(id);
}

void UntrustedConnections::forget(Id id) {
    std::lock_guard lock(mutex_);
    std::erase_if(waiting_, [id](const Entry& entry) { return entry.id == id; });
}

}  // namespace tarvel
