#pragma once

#include <memory>

#include "application/audit_log.hpp"
#include "application/ports/catalog_repository.hpp"
#include "application/ports/clock.hpp"
#include "application/ports/id_generator.hpp"
#include "application/ports/inventory_repository.hpp"

namespace tarvel {

// The `inventory` managed state: what the stock, supplier and purchase commands work with.
struct InventoryState {
    std::shared_ptr<InventoryRepository> repository;
    std::shared_ptr<CatalogRepository> catalog;
    std::shared_ptr<AuditLog> audit;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<IdGenerator> ids;
};

}  // namespace tarvel
