/*
 * Prepares every service that the commands use when the shell starts. setup_app gathers the real
 * inputs (the data folder, the process configuration, a restarter factory, the opener and an
 * updater factory) and passes them to setup_app_with, which works only from those inputs.
 * setup_app_with makes the data folder, reads neon.env, decides between cloud and local mode, and
 * builds the services through build_after_restore. It then starts the background loops and
 * registers every state in the registry. Any failure returns an error whose text is a sentence for
 * the user.
 */
#include "app/setup_app.hpp"

#include "app/app_services.hpp"
#include "app/cloud_mode.hpp"
#include "app/data_folder.hpp"
#include "app/start_after_restore.hpp"
#include "application/connection_state.hpp"
#include "application/handed_off_opener.hpp"
#include "application/local_backup_loop.hpp"
#include "application/management_state.hpp"
#include "application/sync_service.hpp"
#include "application/update_service.hpp"
#include "domain/log.hpp"
#include "infrastructure/http/curl_http_client.hpp"
#include "infrastructure/platform/exec_restarter.hpp"
#include "infrastructure/platform/file_restore_failure_notice.hpp"
#include "infrastructure/platform/gio_opener.hpp"
#include "infrastructure/updater/executable_replacement.hpp"
#include "infrastructure/updater/release_updater.hpp"

namespace tarvel {
namespace {

// The hook's error text is all that start-up shows, so a folder that cannot be had says why.
AppError data_folder_error(const AppError& error) {
    return AppError::validation("no se pudo preparar la carpeta de datos: " + error.text());
}

// The loop's name is ignored; only the schedule, the error prefix and the turn reach
// start_background_loop.
Result<void> start_real_loop(std::string_view, LoopSchedule schedule, std::string error_prefix, LoopTurn turn) {
    return start_background_loop(schedule, std::move(error_prefix), std::move(turn));
}

// An install replaces the file that a restart runs, so both come from the restart plan.
std::shared_ptr<Updater> make_release_updater(const UpdaterSettings& settings,
                                              const std::string& package_version, const RestartPlan& plan,
                                              std::shared_ptr<Restarter> restarter) {
    return std::make_shared<ReleaseUpdater>(
        ReleaseUpdaterSettings{.endpoint = settings.endpoint,
                               .public_key = settings.public_key,
                               .current_version = package_version,
                               .platform_keys = release_platform_keys(plan.packaging()),
                               .install_target = plan.executable()},
        std::make_shared<CurlHttpClient>(), std::move(restarter));
}

}  // namespace

Result<void> setup_app(std::optional<UpdaterSettings> updater, const std::string& package_version,
                       std::shared_ptr<const RestartPlan> restart_plan, ServiceLanes lanes,
                       StateRegistry& states) {
    // An install cut short left its unfinished program file beside this one.
    if (restart_plan) remove_update_leftovers(restart_plan->executable());
    // Without HOME, or an absolute XDG_DATA_HOME, start-up stops here before anything is created.
    auto data_folder = data_folder_path();
    if (!data_folder) return std::unexpected(data_folder_error(data_folder.error()));
    // The configuration starts from the real process environment; neon.env is added later, in
    // setup_app_with, once the folder surely exists.
    return setup_app_with(StartupInputs{.data_folder = std::move(*data_folder),
                                        .configuration = Configuration(),
                                        .updater_configured = updater.has_value(),
                                        .package_version = package_version,
                                        .start_loop = start_real_loop,
                                        .make_restarter =
                                            [restart_plan](std::function<void()> close_database) {
                                                // The restarter is made later, when setup_app_with
                                                // has a database to close through the callback it
                                                // passes.
                                                return std::make_shared<ExecRestarter>(restart_plan,
                                                                                       std::move(close_database));
                                            },
                                        .opener = std::make_shared<HandedOffOpener>(
                                            std::make_shared<GioOpener>(), lanes.desktop),
                                        .make_updater =
                                            [updater, package_version, restart_plan](auto restarter) {
                                                // *updater is read only when this factory is called,
                                                // and setup_app_with calls it only when
                                                // updater_configured, which is set from
                                                // updater.has_value().
                                                return make_release_updater(*updater, package_version,
                                                                            *restart_plan, std::move(restarter));
                                            },
                                        .lanes = std::move(lanes)},
                          states);
}

Result<void> setup_app_with(StartupInputs inputs, StateRegistry& states) {
    // The folder must exist before neon.env is read from it and before the notice file path and
    // the services are based on it.
    if (auto created = ensure_data_folder(inputs.data_folder); !created) {
        return std::unexpected(data_folder_error(created.error()));
    }
    inputs.configuration.load_env_file(inputs.data_folder / "neon.env");
    const Configuration& configuration = inputs.configuration;

    // Blank or white-space-only values count as unset, so `DATABASE_URL=` with nothing after it
    // gives no database URL.
    const CloudSettings cloud{configuration.non_blank_env("DATABASE_URL"),
                              configuration.non_blank_env("DATABASE_URL_UNPOOLED")};
    // Given whether a database URL exists and the non-blank NEON_BRANCH; the two remaining flags
    // start false.
    states.manage(std::make_shared<ConnectionState>(
        ConnectionState{cloud.database_url.has_value(), configuration.non_blank_env("NEON_BRANCH"), false, false}));

    // The same notice object goes to the restore step here and later into the local backup state.
    auto restore_notice = std::make_shared<FileRestoreFailureNotice>(inputs.data_folder /
                                                                     RESTORE_FAILURE_NOTICE_FILE_NAME);
    // A mode that cannot be decided fails the build itself; a put-back before it keeps to the local rules.
    const CloudMode mode = decide_cloud_mode(configuration, cloud).value_or(CloudMode::LocalOnly);
    auto built = build_after_restore(inputs.data_folder, mode, *restore_notice, [&] {
        return build_app_services(inputs.data_folder, configuration, cloud, inputs.lanes);
    });
    if (!built) {
        // The page and the shell show only the user's sentence; the reason is for whoever reads the log.
        log_line("no se pudo iniciar: " + built.error().debug_string());
        return std::unexpected(AppError::validation(built.error().user_message()));
    }
    AppServices services = std::move(*built);
    if (services.sync) {
        TRY_VOID(inputs.start_loop("cloud pull", kCloudPullSchedule, "no se pudo bajar la configuración de la web: ",
                                   [sync = services.sync] { return sync->pull_from_cloud(); }));
    }
    if (services.backup) {
        TRY_VOID(inputs.start_loop("cloud copy", kCloudCopySchedule, "no se pudo subir el respaldo: ",
                                   [backup = services.backup] { return backup->run_backup_when_due(); }));
    }
    // Registered whether or not a backup service was built.
    states.manage(std::make_shared<BackupState>(BackupState{services.backup}));

    // The restarter gets a callback that closes the database, and that same restarter goes to the
    // local backup state and to the updater.
    const auto restarter = inputs.make_restarter([database = services.database] { database->close(); });
    auto backups = std::make_shared<LocalBackupState>(LocalBackupState{
        services.local_backups, services.clock, restarter, inputs.opener, restore_notice});
    // Unlike the cloud loops, the local copy loop is always started, and before its state is
    // registered.
    TRY_VOID(inputs.start_loop("local copy", kLocalCopySchedule, "no se pudo hacer la copia local: ",
                               [backups] { return run_local_copy_turn(*backups); }));
    states.manage(backups);
    states.manage(services.auth);
    states.manage(services.registration);
    states.manage(services.business);
    states.manage(services.catalog);
    states.manage(services.cash);
    states.manage(services.sales);
    states.manage(services.receipts);
    states.manage(services.customers);
    states.manage(std::make_shared<ManagementState>(ManagementState{services.web_users}));
    states.manage(services.reports);
    states.manage(services.inventory);
    states.manage(std::make_shared<SyncState>(SyncState{services.sync}));

    // Without an updater configured, the service gets a null updater; the check loop starts only
    // when the service reports itself enabled.
    auto updater = inputs.updater_configured ? inputs.make_updater(restarter) : nullptr;
    auto updates = std::make_shared<UpdateService>(services.clock, std::move(updater), inputs.package_version);
    if (updates->current_status().enabled) {
        // Each turn reports success however the check went, and the error prefix is empty.
        TRY_VOID(inputs.start_loop("update check", kUpdateCheckSchedule, "", [updates]() -> Result<void> {
            updates->check_now();
            return {};
        }));
    }
    // The update service is registered last, whether or not checks are enabled.
    states.manage(updates);
    return {};
}

}  // namespace tarvel
