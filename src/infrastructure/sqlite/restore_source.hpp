#pragma once

#include <filesystem>

#include "domain/cloud_mode.hpp"
#include "domain/result.hpp"

namespace tarvel {

// Looks at a file chosen for a restore without changing it: a regular file holding an SQLite database
// whose header gives its size, with a "users" table and a schema version this program knows. A refusal
// is Validation with the sentence the user sees, also for a file SQLite finds damaged or not a database;
// a file that cannot be read at all is Internal with the system's or SQLite's text.
Result<void> check_restore_source(const std::filesystem::path& source);

// A database made of a chosen one beside the live file, under a name of its own (the live file's name,
// ".importing-" and six random characters), that opens as the program opens the live file. The chosen
// file is first copied page by page with SQLite's online backup (beside it, under a name of the same
// kind, removed again), migrated to the current schema and found holding every table and column of it;
// the staged file then takes its rows, under the program's own definitions of every table and the rules
// of a till of `mode` (fill_from_copy), in rollback-journal mode, while the copy is found free of damage
// ("PRAGMA quick_check") beside it. A file that fails any of that is refused like a foreign one. Nothing
// of it is synced yet: whoever renames the staged file into place syncs it once, after its last change.
// The staged file is removed when this goes out of scope, unless `keep` was called once it has been
// renamed into place.
class StagedRestore {
  public:
    static Result<StagedRestore> prepare(const std::filesystem::path& source,
                                         const std::filesystem::path& live, CloudMode mode);

    StagedRestore(StagedRestore&& other) noexcept;
    StagedRestore& operator=(StagedRestore&&) = delete;
    StagedRestore(const StagedRestore&) = delete;
    StagedRestore& operator=(const StagedRestore&) = delete;
    ~StagedRestore();

    const std::filesystem::path& file() const { return file_; }
    void keep() { file_.clear(); }

  private:
    explicit StagedRestore(std::filesystem::path file) : file_(std::move(file)) {}
    std::filesystem::path file_;
};

// Whether a name of the live file's folder is a staging copy (finished or not) or a file received for a
// restore, left by a restore that never ended: the live file's name followed by ".importing", with
// anything after it.
bool is_staging_leftover(const std::filesystem::path& live, const std::string& name);

// The name prefix of a file the page sends for a restore, received beside the live file.
std::string received_file_prefix(const std::filesystem::path& live);

}  // namespace tarvel
