#pragma once

#include <memory>

#include "application/audit_log.hpp"
#include "application/ports/batched_writer.hpp"
#include "application/ports/catalog_repository.hpp"
#include "application/ports/clock.hpp"
#include "application/ports/id_generator.hpp"

namespace tarvel {

// The `catalog` managed state: what the catalogue commands and the product rules work with.
struct CatalogState {
    std::shared_ptr<CatalogRepository> repository;
    std::shared_ptr<AuditLog> audit;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<IdGenerator> ids;
    std::shared_ptr<BatchedWriter> batches;  // saves the rows of a catalogue import
};

}  // namespace tarvel
