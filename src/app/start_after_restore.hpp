#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/app_services.hpp"
#include "domain/result.hpp"

namespace tarvel {

// What the page is told after sign-in when the start-up put the database of before a restore back.
inline constexpr std::string_view RESTORED_DATABASE_FAILED =
    "La base restaurada no se pudo abrir, así que se volvió a la base de antes de la restauración.";

struct StartedServices {
    AppServices services;
    std::optional<std::string> restore_failure;  // RESTORED_DATABASE_FAILED when the restore was undone
};

// Builds the services with `build`. When the last restore left its marker and the program cannot start
// on the restored file, the detail goes to standard error, the safety copy that the restore took is put
// back and the services are built again on it; the answer then carries the sentence for the page. The
// marker is removed once a start has succeeded on either file.
Result<StartedServices> build_after_restore(const std::filesystem::path& data_folder,
                                            const std::function<Result<AppServices>()>& build);

}  // namespace tarvel
