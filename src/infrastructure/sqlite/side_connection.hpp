#pragma once

#include <filesystem>
#include <memory>

#include "domain/result.hpp"

struct sqlite3;

namespace tarvel {

struct SideConnectionCloser {
    void operator()(sqlite3* connection) const;
};

// A connection of its own to a database file, apart from the shared one: to read a file chosen by the
// user, to write a staging copy, or to read a snapshot of "pos.db" while the shared connection goes on
// writing.
using SideConnection = std::unique_ptr<sqlite3, SideConnectionCloser>;

// Opens the file with the given SQLite access flags (never creating it) and the usual busy timeout. The
// path is made absolute, so a name beginning with "file:" cannot be read as an SQLite URI whose
// parameters would change how the file is opened.
Result<SideConnection> open_side_connection(const std::filesystem::path& file, int access);

}  // namespace tarvel
