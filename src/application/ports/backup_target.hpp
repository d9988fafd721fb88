#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/backup_value.hpp"
#include "domain/result.hpp"

namespace tarvel {

// Why a page did not reach the cloud. Rows the cloud refuses concern their own table; a cloud that cannot be
// reached concerns every table, which would each wait out the connection limits in turn.
struct BackupUploadFailure {
    enum class Scope { Table, Cloud };

    BackupUploadFailure(AppError error, Scope scope = Scope::Table) : error(std::move(error)), scope(scope) {}

    AppError error;
    Scope scope;
};

using BackupUpload = std::expected<std::size_t, BackupUploadFailure>;

// The cloud side of the cloud copy: merges one page of a table's rows into the cloud table of that name.
class BackupTarget {
  public:
    virtual ~BackupTarget() = default;

    // Writes the rows of this business (all rows when the table has no business_id) by their key column,
    // all or none of them; answers how many were sent. Blocks until the cloud has answered.
    virtual BackupUpload upload_rows(std::string_view table, std::string_view key_column,
                                            const std::vector<std::string>& columns,
                                            const std::vector<BackupRow>& rows,
                                            std::string_view business_id) = 0;
};

}  // namespace tarvel
