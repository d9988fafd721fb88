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
    if (outcome && outcome->has_value()) {
        bool already_ready = false;
        {
            std::lock_guard lock(status_mutex_);
            already_ready = status_.ready == **outcome;
        }
        if (!already_ready) {
            if (auto downloaded = updater_->download_update(); !downloaded) {
                outcome = std::unexpected(std::move(downloaded).error());
            }
        }
    }

    std::lock_guard lock(status_mutex_);
    status_.last_check_ms = clock_->now_ms();
    if (!outcome) {
        log_line("no se pudo actualizar la app: " + outcome.error().debug_string());
        status_.last_error = kCheckFailedText;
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
    return updater_->install_update();
}

}  // namespace tarvel
