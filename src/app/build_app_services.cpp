/*
 * Builds the program's object graph in dependency order: open the local database, decide the cloud
 * mode, then ensure the terminal row so its id can seed the context, the audit log and every
 * terminal-scoped state. The cloud connection, the cloud user repository, sync and backup exist
 * only in cloud database mode, and the web API client only in WebApi mode. Outside those modes
 * these pointers stay null and are passed on as such. All repositories share one database handle,
 * clock and id generator. A failing TRY step returns its error in place of the services.
 */
#include "app/app_services.hpp"

#include "application/audit_log.hpp"
#include "application/sync_service.hpp"
#include "application/terminal_context.hpp"
#include "domain/backup_file_names.hpp"
#include "domain/log.hpp"
#include "infrastructure/argon2/argon2_password_hasher.hpp"
#include "infrastructure/google/google_oauth_client.hpp"
#include "infrastructure/http/curl_http_client.hpp"
#include "infrastructure/http/web_api_client.hpp"
#include "infrastructure/postgres/postgres_backup_target.hpp"
#include "infrastructure/postgres/postgres_user_repository.hpp"
#include "infrastructure/printer/cups_printer.hpp"
#include "infrastructure/platform/credential_remembered_session_store.hpp"
#include "infrastructure/platform/local_date_time_formatter.hpp"
#include "infrastructure/platform/secret_service_credential_store.hpp"
#include "infrastructure/platform/sodium_token_generator.hpp"
#include "infrastructure/platform/system_clock.hpp"
#include "infrastructure/platform/uuid_v7_id_generator.hpp"
#include "infrastructure/platform/xdg_open_browser_launcher.hpp"
#include "infrastructure/sqlite/local_database.hpp"
#include "infrastructure/sqlite/sqlite_audit_repository.hpp"
#include "infrastructure/sqlite/sqlite_backup_source.hpp"
#include "infrastructure/sqlite/sqlite_batched_writer.hpp"
#include "infrastructure/sqlite/sqlite_business_repository.hpp"
#include "infrastructure/sqlite/sqlite_customer_repository.hpp"
#include "infrastructure/sqlite/sqlite_local_backup_store.hpp"
#include "infrastructure/sqlite/sqlite_read_transaction.hpp"
#include "infrastructure/sqlite/sqlite_report_repository.hpp"
#include "infrastructure/sqlite/sqlite_inventory_repository.hpp"
#include "infrastructure/sqlite/sqlite_sale_repository.hpp"
#include "infrastructure/sqlite/sqlite_cash_repository.hpp"
#include "infrastructure/sqlite/sqlite_catalog_repository.hpp"
#include "infrastructure/sqlite/sqlite_session_repository.hpp"
#include "infrastructure/sqlite/sqlite_terminal_repository.hpp"
#include "infrastructure/sqlite/sqlite_terminal_settings_repository.hpp"
#include "infrastructure/sqlite/sqlite_user_repository.hpp"

namespace tarvel {
namespace {

// Both halves, or no Google sign-in at all; the secret is looked at only when the id counts.
std::optional<GoogleCredentials> google_credentials(const Configuration& configuration) {
    auto client_id = configuration.non_blank_env("GOOGLE_CLIENT_ID");
    if (!client_id) return std::nullopt;
    auto client_secret = configuration.non_blank_env("GOOGLE_CLIENT_SECRET");
    // An id without a secret disables Google sign-in rather than failing start-up.
    if (!client_secret) return std::nullopt;
    return GoogleCredentials{std::move(*client_id), std::move(*client_secret)};
}

}  // namespace

Result<AppServices> build_app_services(const std::filesystem::path& data_folder,
                                       const Configuration& configuration, const CloudSettings& cloud,
                                       const ServiceLanes& lanes) {
    AppServices services;
    // Opening comes before the mode decision, so a database error is the one reported even when
    // the cloud settings are also bad.
    auto database = TRY(open_local_database(data_folder));
    services.cloud_mode = TRY(decide_cloud_mode(configuration, cloud));
    std::shared_ptr<CloudDatabase> cloud_database;        // only in the cloud database mode
    std::shared_ptr<PostgresUserRepository> cloud_users;  // likewise
    if (services.cloud_mode == CloudMode::CloudDatabase) {
        // Dereferencing database_url is sound here because decide_cloud_mode returns CloudDatabase
        // only when it is present; the unpooled string stays optional.
        cloud_database = TRY(CloudDatabase::create(*cloud.database_url, cloud.database_url_unpooled));
        cloud_users = std::make_shared<PostgresUserRepository>(cloud_database);
    }

    // One clock and one id generator are shared by every service built below, so times and ids
    // come from a single source.
    auto clock = std::make_shared<SystemClock>();
    auto ids = std::make_shared<UuidV7IdGenerator>();
    services.clock = clock;

    auto terminals = std::make_shared<SqliteTerminalRepository>(database);
    auto businesses = std::make_shared<SqliteBusinessRepository>(database);
    // ensure_terminal is handed a fresh id and the current time. The id read back from the
    // returned Terminal is what every later object gets.
    const Terminal terminal = TRY(terminals->ensure_terminal(ids->new_id(), clock->now_ms()));
    services.terminal_id = terminal.terminal_id;

    // cloud_users is null outside cloud database mode, and the context receives it as it is.
    auto terminal_context = std::make_shared<TerminalContext>(
        TerminalContext{terminal.terminal_id, terminals, businesses, clock, cloud_users});
    auto audit = std::make_shared<AuditLog>(terminal.terminal_id, std::make_shared<SqliteAuditRepository>(database),
                                            clock, ids);
    auto users = std::make_shared<SqliteUserRepository>(database);
    // One credential store serves both the web API client and the remembered-session store.
    auto credentials = std::make_shared<SecretServiceCredentialStore>();
    std::shared_ptr<WebApiClient> web_api;
    if (services.cloud_mode == CloudMode::WebApi) {
        // non_blank_env is dereferenced unchecked because WebApi mode is chosen only when
        // POS_API_URL is non-blank.
        web_api = TRY(WebApiClient::create(*configuration.non_blank_env("POS_API_URL"), terminal.terminal_id,
                                           std::make_shared<CurlHttpClient>(), credentials,
                                           WebApiLanes{.sign_out = lanes.web_api, .keyring = lanes.keyring}));
    }
    // Null unless the web API is in use.
    services.web_users = web_api;
    auto sessions = std::make_shared<SqliteSessionRepository>(database);
    // A hasher that cannot be created stops start-up.
    auto hasher = TRY(Argon2PasswordHasher::create());
    auto tokens = std::make_shared<SodiumTokenGenerator>();
    auto remembered = std::make_shared<CredentialRememberedSessionStore>(credentials);
    services.auth = std::make_shared<AuthService>(users, sessions, hasher, tokens, remembered, lanes.keyring,
                                                  terminal_context, cloud_users, web_api);
    // The Google client is built in every mode; it receives nullopt when either variable is blank.
    auto google = std::make_shared<GoogleOAuthClient>(
        google_credentials(configuration), std::make_shared<SodiumTokenGenerator>(),
        std::make_shared<XdgOpenBrowserLauncher>(), std::make_shared<CurlHttpClient>());
    services.registration = std::make_shared<RegistrationState>(
        RegistrationState{services.auth, terminal_context, google, ids, clock, cloud_users});

    auto terminal_settings = std::make_shared<SqliteTerminalSettingsRepository>(database);
    services.business = std::make_shared<BusinessState>(BusinessState{businesses, terminal_settings, audit, clock});
    auto catalog = std::make_shared<SqliteCatalogRepository>(database, ids);
    // The catalog state gets its own batched writer over the same database.
    services.catalog = std::make_shared<CatalogState>(
        CatalogState{catalog, audit, clock, ids, std::make_shared<SqliteBatchedWriter>(database)});
    auto cash = std::make_shared<SqliteCashRepository>(database, ids);
    services.cash = std::make_shared<CashState>(CashState{terminal.terminal_id, cash, audit, clock});
    auto customers = std::make_shared<SqliteCustomerRepository>(database, ids);
    // Only speed depends on it, and a read-only file must still start.
    if (auto indexed = SqliteSaleRepository::ensure_indexes(*database); !indexed) {
        log_line("índices de ventas: " + indexed.error().debug_string());
    }
    // Sales share the cash, catalog, customer and settings repositories built above, so several
    // states see the same objects.
    services.sales = std::make_shared<SalesState>(
        SalesState{.terminal_id = terminal.terminal_id,
                   .sales = std::make_shared<SqliteSaleRepository>(database, ids),
                   .cash = cash,
                   .catalog = catalog,
                   .businesses = businesses,
                   .customers = customers,
                   .settings = terminal_settings,
                   .audit = audit,
                   .clock = clock,
                   .reads = std::make_shared<SqliteReadTransaction>(database)});
    // Receipts reuse the sale repository held by the sales state rather than a second one, so
    // services.sales must already be set.
    services.receipts = std::make_shared<ReceiptsState>(
        ReceiptsState{.sales = services.sales->sales,
                      .businesses = businesses,
                      .cash = cash,
                      .customers = customers,
                      .settings = terminal_settings,
                      .users = users,
                      .formatter = std::make_shared<LocalDateTimeFormatter>(),
                      .printer = std::make_shared<CupsPrinter>(),
                      .audit = audit,
                      .clock = clock});
    services.customers =
        std::make_shared<CustomersState>(CustomersState{terminal.terminal_id, customers, audit, clock, ids});
    // Sync and backup are built only when a cloud user repository exists, which happens only in
    // cloud database mode. cloud_users fills both of sync's cloud ports.
    if (cloud_users) {
        services.sync =
            std::make_shared<SyncService>(terminal_context, businesses, cloud_users, cloud_users, users, clock);
        services.backup =
            std::make_shared<BackupService>(std::make_shared<SqliteBackupSource>(database),
                                            std::make_shared<PostgresBackupTarget>(cloud_database), clock);
    }
    services.database = database;
    // Local backups go in a subfolder of the data folder, and the store is told the cloud mode.
    auto local_backups = std::make_shared<SqliteLocalBackupStore>(data_folder / BACKUP_FOLDER_NAME, database,
                                                                  services.cloud_mode);
    // Runs once per build, before the store is handed out.
    local_backups->remove_unfinished_files();
    services.local_backups = local_backups;
    // Reports reuse the receipts' formatter, so services.receipts must be built first.
    services.reports = std::make_shared<ReportsState>(
        ReportsState{.terminal_id = terminal.terminal_id,
                     .reports = std::make_shared<SqliteReportRepository>(database),
                     .cash = cash,
                     .users = users,
                     .formatter = services.receipts->formatter});
    // Unlike the sales indexes, a failure here aborts start-up with its error.
    TRY_VOID(SqliteInventoryRepository::ensure_indexes(*database));
    services.inventory = std::make_shared<InventoryState>(
        InventoryState{std::make_shared<SqliteInventoryRepository>(database, ids), catalog, audit, clock, ids});
    return services;
}

}  // namespace tarvel
