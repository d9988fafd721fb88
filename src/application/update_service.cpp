#include "application/update_service.hpp"

#include "domain/log.hpp"

namespace tarvel {
namespace {

constexpr const char* kCheckFailedText = "No se pudo buscar actualizaciones. Revisa la conexión a internet.";

}  // namespace

UpdateService::UpdateService(std::shared_ptr<Clock> clock, std::shared_ptr<Updater> updater,
                             std::string current_version)
    : clock_(std::move(clock)), updater_(std::move(updater)) {
    status_.enabled = updater_ != nullptr;
    status_.current_version = std::move(current_version);
}

UpdateStatus UpdateService::current_status() const {
    std::lock_guard lock(status_mutex_);
    return status_;
}

UpdateStatus UpdateService::check_now() {
    if (!updater_) return current_status();
    std::unique_lock check(check_mutex_, std::try_to_lock);
    if (!check.owns_lock()) return current_status();

    Result<std::optional<AvailableUpdate>> outcome = updater_->check_update();
    bool download_failed = false;
    if (outcome && outcome->has_value()) {
        bool already_ready = false;
        {
            std::lock_guard lock(status_mutex_);
            already_ready = status_.ready == **outcome;
        }
        if (!already_ready) {
            if (auto downloaded = updater_->download_update(); !downloaded) {
                outcome = std::unexpected(std::move(downloaded).error());
                download_failed = true;
            }
        }
    }

    std::lock_guard lock(status_mutex_);
    status_.last_check_ms = clock_->now_ms();
    if (!outcome) {
        log_line("no se pudo actualizar la app: " + outcome.error().debug_string());
        status_.last_error = kCheckFailedText;
        // The updater has dropped the bytes of the ready release for the one it failed to download, so
        // the next check must download again rather than take the old release as still ready.
        if (download_failed) status_.ready.reset();
    } else {
        status_.ready = std::move(*outcome);
        status_.last_error.reset();
    }
    return status_;
}

Result<void> UpdateService::install() {
    if (!updater_) {
        return std::unexpected(AppError::validation("Las actualizaciones no están disponibles en esta instalación."));
    }
    if (!current_status().ready) {
        return std::unexpected(AppError::validation("No hay ninguna actualización lista para instalar."));
    }
    std::lock_guard check(check_mutex_);
    Result<void> installed = updater_->install_update();
    // The updater lets go of its release whatever the outcome, so nothing is ready any more and the next
    // check downloads the release again.
    std::lock_guard lock(status_mutex_);
    status_.ready.reset();
    return installed;
}

}  // namespace tarvel
