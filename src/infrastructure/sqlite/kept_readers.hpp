#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

#include "domain/result.hpp"
#include "infrastructure/sqlite/side_connection.hpp"

struct sqlite3;

namespace tarvel {

// Read-only connections to one database file, kept open between reads: opening one costs about half a
// millisecond and a cold page cache, which a report of five reads paid five times. Each read takes a
// connection for itself, so reads at the same time never share one; a new one is opened when none is
// free, and at most `kept` wait between reads. In WAL mode each read sees what was committed when it
// began, and neither waits for the shared connection's lock nor holds it up.
//
// While closed (the shared connection is closed so that a restore can replace the file) no connection is
// opened or handed out, and those still in use are closed when given back: none is left on the old file.
class KeptReaders {
  public:
    // One connection, for one read; given back when it goes.
    class Reader {
      public:
        Reader(Reader&& other) noexcept = default;
        Reader& operator=(Reader&&) = delete;
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        ~Reader();

        sqlite3* get() const { return connection_.get(); }

      private:
        friend class KeptReaders;
        Reader(KeptReaders& owner, SideConnection connection, std::uint64_t generation)
            : owner_(&owner), connection_(std::move(connection)), generation_(generation) {}

        KeptReaders* owner_;
        SideConnection connection_;  // null once moved from
        std::uint64_t generation_;   // of the owner when opened
    };

    KeptReaders(std::filesystem::path file, std::size_t kept) : file_(std::move(file)), kept_(kept) {}
    KeptReaders(const KeptReaders&) = delete;
    KeptReaders& operator=(const KeptReaders&) = delete;

    // A free connection, or a new one. Fails with the restore's sentence while closed, or with SQLite's text.
    Result<Reader> take();

    // Closes the free connections and refuses new reads until `reopen`.
    void close();
    void reopen();

  private:
    void give_back(SideConnection connection, std::uint64_t generation);

    const std::filesystem::path file_;
    const std::size_t kept_;
    std::mutex mutex_;
    std::vector<SideConnection> free_;
    bool closed_ = false;
    std::uint64_t generation_ = 0;  // counts the closes: a connection of an earlier one is not kept
};

}  // namespace tarvel
