#include "application/catalog_tax_categories.hpp"

namespace tarvel {

Result<std::vector<TaxCategory>> ensure_default_tax_categories(CatalogRepository& repository,
                                                               const Clock& clock, IdGenerator& ids) {
    auto live = TRY(repository.list_tax_categories());
    if (!live.empty()) return live;

    const EpochMillis now = clock.now_ms();
    std::vector<TaxCategory> defaults;
    defaults.reserve(DEFAULT_TAX_CATEGORIES.size());
    for (const auto& entry : DEFAULT_TAX_CATEGORIES) {
        defaults.push_back(TaxCategory{ids.new_id(), std::string(entry.name), entry.rate_bp});
    }
    // A caller that lost the race to another first call inserts nothing here and reads the winner's rows.
    TRY_VOID(repository.seed_tax_categories(defaults, now));
    return repository.list_tax_categories();
}

}  // namespace tarvel
