#pragma once

#include <filesystem>
#include <memory>

#include "app/cloud_mode.hpp"
#include "app/configuration.hpp"
#include "app/service_lanes.hpp"
#include "application/auth_service.hpp"
#include "application/backup_service.hpp"
#include "application/business_state.hpp"
#include "application/customers_state.hpp"
#include "application/inventory_state.hpp"
#include "application/receipts_state.hpp"
#include "application/reports_state.hpp"
#include "application/cash_state.hpp"
#include "application/catalog_state.hpp"
#include "application/registration_state.hpp"
#include "application/sales_state.hpp"
#include "application/ports/task_lane.hpp"
#include "application/ports/web_user_admin.hpp"
#include "application/sync_service.hpp"
#include "application/ports/local_backup_store.hpp"
#include "infrastructure/sqlite/local_database.hpp"
#include "domain/result.hpp"

namespace tarvel {

// Every service of the program, built once at start-up and shared by the managed states.
struct AppServices {
    CloudMode cloud_mode = CloudMode::LocalOnly;
    std::string terminal_id;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<AuthService> auth;
    std::shared_ptr<RegistrationState> registration;
    std::shared_ptr<BusinessState> business;
    std::shared_ptr<CatalogState> catalog;
    std::shared_ptr<CashState> cash;
    std::shared_ptr<SalesState> sales;
    std::shared_ptr<ReceiptsState> receipts;
    std::shared_ptr<CustomersState> customers;
    std::shared_ptr<SyncService> sync;  // only in the cloud database mode
    std::shared_ptr<LocalDatabase> database;
    std::shared_ptr<LocalBackupStore> local_backups;
    std::shared_ptr<WebUserAdmin> web_users;  // only with the web API
    std::shared_ptr<ReportsState> reports;
    std::shared_ptr<BackupService> backup;  // only in the cloud database mode
    std::shared_ptr<InventoryState> inventory;
};

// Opens and migrates "pos.db", decides the cloud mode, makes sure the terminal row exists and builds
// every repository, port and service. Connects to nothing.
Result<AppServices> build_app_services(const std::filesystem::path& data_folder,
                                       const Configuration& configuration, const CloudSettings& cloud,
                                       const ServiceLanes& lanes);

}  // namespace tarvel
