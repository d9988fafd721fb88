/*
 * Stands in for the cloud side of a backup. upload_rows copies each call into an Upload and
 * answers with the failure set for that table if there is one; otherwise it runs the hook and
 * records the upload, returning the number of rows. fail_table and stop_failing switch failures on
 * and off per table, and uploads returns a copy of every recorded upload in call order.
 */
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "application/ports/backup_target.hpp"

namespace tarvel {

// Records every page it is given; can fail for one table, and can run a test's hook inside each call.
class FakeBackupTarget : public BackupTarget {
  public:
    struct Upload {
        std::string table;
        std::string key_column;
        std::vector<std::string> columns;
        std::vector<BackupRow> rows;
        std::string business_id;
    };
    using Hook = std::function<void(const Upload&)>;

    BackupUpload upload_rows(std::string_view table, std::string_view key_column,
                                    const std::vector<std::string>& columns,
                                    const std::vector<BackupRow>& rows,
                                    std::string_view business_id) override {
        Upload upload{std::string(table), std::string(key_column), columns, rows, std::string(business_id)};
        Hook hook;
        {
            std::lock_guard lock(mutex_);
            const auto failure = failures_.find(upload.table);
            // A failing call neither runs the hook nor is recorded.
            if (failure != failures_.end()) return std::unexpected(failure->second);
            // The hook is copied under the lock, so a set_hook from another thread during the call
            // cannot change the one that runs.
            hook = hook_;
        }
        if (hook) hook(upload);  // outside the lock: a hook may block or call back
        std::lock_guard lock(mutex_);
        // The upload is recorded only after the hook returns, so a hook sees earlier uploads but
        // not its own.
        uploads_.push_back(std::move(upload));
        return rows.size();
    }

    void fail_table(const std::string& table, AppError error,
                    BackupUploadFailure::Scope scope = BackupUploadFailure::Scope::Table) {
        std::lock_guard lock(mutex_);
        // Scope defaults to Table; a later call for the same table replaces the earlier failure.
        failures_.insert_or_assign(table, BackupUploadFailure(std::move(error), scope));
    }
    void stop_failing(const std::string& table) {
        std::lock_guard lock(mutex_);
        failures_.erase(table);
    }
    void set_hook(Hook hook) {
        std::lock_guard lock(mutex_);
        hook_ = std::move(hook);
    }
    std::vector<Upload> uploads() const {
        std::lock_guard lock(mutex_);
        return uploads_;
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, BackupUploadFailure> failures_;
    Hook hook_;
    std::vector<Upload> uploads_;
};

}  // namespace tarvel
