#pragma once

#include <memory>

#include "application/ports/backup_target.hpp"
#include "infrastructure/postgres/cloud_database.hpp"

namespace tarvel {

// Writes pages of the cloud copy into the cloud tables of the same names, shared by many businesses.
// Learns the cloud columns afresh in every call and keeps nothing between calls; never deletes a row.
class PostgresBackupTarget : public BackupTarget {
  public:
    explicit PostgresBackupTarget(std::shared_ptr<CloudDatabase> database) : database_(std::move(database)) {}

    // A row whose key the cloud holds for another business is left as it is, still counts as sent, and
    // is named (table and key only) in one line on standard error.
    BackupUpload upload_rows(std::string_view table, std::string_view key_column,
                             const std::vector<std::string>& columns, const std::vector<BackupRow>& rows,
                             std::string_view business_id) override;

  private:
    std::shared_ptr<CloudDatabase> database_;
};

}  // namespace tarvel
