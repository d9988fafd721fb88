#pragma once

#include <string_view>

#include "domain/result.hpp"

namespace tarvel {

// What an administrator is told when a start could not open a restored database and put back the one
// from before the restore.
inline constexpr std::string_view RESTORED_DATABASE_FAILED =
    "La base restaurada no se pudo abrir, así que se volvió a la base de antes de la restauración.";

// That notice, kept across restarts until an administrator has been told: the program may be closed
// before anyone who may see it signs in.
class RestoreFailureNotice {
  public:
    virtual ~RestoreFailureNotice() = default;
    // Keeps the notice until it is taken.
    virtual Result<void> leave() = 0;
    // Whether a notice was kept; once this has answered true, it is no longer kept.
    virtual Result<bool> take() = 0;
};

}  // namespace tarvel
