#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace tarvel {

// The open connections that have not yet shown the session token, oldest first. Past the cap the
// oldest is shut down, so a local process that opens connections and trickles bytes into them holds at
// most that many descriptors and threads, while the page's own connections, which show the token in
// their first request, never count.
class UntrustedConnections {
  public:
    using Id = std::uint64_t;

    explicit UntrustedConnections(std::size_t cap) : cap_(cap) {}

    // Counts a new connection, shutting down the oldest ones beyond the cap. Their own threads see the
    // end of the connection at their next read and close the socket themselves, so no descriptor is
    // closed under a thread that still uses it.
    Id admit(int socket);

    // The connection showed the token: it is no longer counted, nor ever shut down here.
    void trust(Id id);

    // The connection's thread is about to close the socket; call it before the close, so that a
    // shutdown here never reaches a descriptor number the system has handed to a newer connection.
    void leave(Id id);

  private:
    struct Entry {
        Id id;
        int socket;
    };

    void forget(Id id);

    const std::size_t cap_;
    std::mutex mutex_;
    Id last_id_ = 0;
    std::deque<Entry> waiting_;  // in admission order
};

}  // namespace tarvel
