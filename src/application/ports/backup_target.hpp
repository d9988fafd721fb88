#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "domain/backup_value.hpp"
#include "domain/result.hpp"

namespace tarvel {

// The cloud side of the cloud copy: merges one page of a table's rows into the cloud table of that name.
class BackupTarget {
  public:
    virtual ~BackupTarget() = default;

    // Writes the rows of this business (all rows when the table has no business_id) by their key column,
    // all or none of them; answers how many were sent. Blocks until the cloud has answered.
    virtual Result<std::size_t> upload_rows(std::string_view table, std::string_view key_column,
                                            const std::vector<std::string>& columns,
                                            const std::vector<BackupRow>& rows,
                                            std::string_view business_id) = 0;
};

}  // namespace tarvel
