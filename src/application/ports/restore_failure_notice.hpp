#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "domain/result.hpp"

namespace tarvel {

// What an administrator is told when a start could not open a restored database and put back the one
// from before the restore.
inline constexpr std::string_view RESTORED_DATABASE_FAILED =
    "La base restaurada no se pudo abrir, así que se volvió a la base de antes de la restauración.";

// A notice about the last restore or undo, kept across restarts until an administrator has been told:
// the program restarts after each, and may be closed before anyone who may see it signs in.
class RestoreFailureNotice {
  public:
    virtual ~RestoreFailureNotice() = default;
    // Keeps the sentence until it is taken, in place of one not yet told.
    virtual Result<void> leave(std::string_view sentence) = 0;
    // The sentence kept, if any; once answered, it is no longer kept.
    virtual Result<std::optional<std::string>> take() = 0;
};

}  // namespace tarvel
