#pragma once

#include <memory>
#include <string>

#include "application/audit_log.hpp"
#include "application/catalog_product_rules.hpp"
#include "application/catalog_state.hpp"
#include "fakes/fake_audit_repository.hpp"
#include "fakes/fake_clock.hpp"
#include "fakes/fake_id_generator.hpp"
#include "infrastructure/sqlite/sqlite_batched_writer.hpp"
#include "infrastructure/sqlite/sqlite_catalog_repository.hpp"
#include "infrastructure/sqlite_test_database.hpp"
#include "support/temp_dir.hpp"

namespace tarvel::testing {

// A migrated "pos.db" in a temp folder with the real catalogue repository, a still clock, counting ids and
// an audit log that keeps its entries in memory.
struct CatalogTestStore {
    TempDir dir;
    std::shared_ptr<LocalDatabase> database = open_or_fail(dir.path());
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeIdGenerator> ids = std::make_shared<FakeIdGenerator>();
    std::shared_ptr<FakeAuditRepository> audit_entries = std::make_shared<FakeAuditRepository>();
    std::shared_ptr<SqliteCatalogRepository> repository =
        std::make_shared<SqliteCatalogRepository>(database, ids);
    std::shared_ptr<CatalogState> state = std::make_shared<CatalogState>(CatalogState{
        repository, std::make_shared<AuditLog>("terminal-1", audit_entries, clock, ids), clock, ids,
        // Small batches, so that imports in tests cross their boundaries.
        std::make_shared<SqliteBatchedWriter>(database, SqliteBatchLimits{.steps = 100})});

    // Another connection to the same file, to look at rows the way another program would.
    RawDatabase raw() const { return RawDatabase(dir.path()); }

    // The id of the default tax category with this rate, seeding the defaults when needed.
    std::string tax_id(BasisPoints rate_bp = 1900) {
        auto taxes = repository->list_tax_categories();
        if (taxes && taxes->empty()) {
            (void)repository->seed_tax_categories(
                std::vector<TaxCategory>{{"tax-0", "Sin impuesto", 0},
                                         {"tax-500", "IVA 5 %", 500},
                                         {"tax-1900", "IVA 19 %", 1900},
                                         {"tax-800", "Impoconsumo 8 %", 800}},
                clock->now_ms());
        }
        return "tax-" + std::to_string(rate_bp);
    }

    // A valid product draft that tests change one field of.
    ProductDraft draft(std::string name, std::vector<std::string> barcodes = {}) {
        ProductDraft d;
        d.name = std::move(name);
        d.barcodes = std::move(barcodes);
        d.price = 1000;
        d.tax_category_id = tax_id();
        return d;
    }

    // Saves through the product rules and fails the test when they refuse.
    Product add(ProductDraft d) {
        auto saved = validate_and_save_product(*state, d);
        if (!saved) {
            ADD_FAILURE() << saved.error().debug_string();
            return {};
        }
        return saved->product;
    }
};

}  // namespace tarvel::testing
