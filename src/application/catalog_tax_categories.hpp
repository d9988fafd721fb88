#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "application/ports/catalog_repository.hpp"
#include "application/ports/clock.hpp"
#include "application/ports/id_generator.hpp"
#include "domain/category.hpp"
#include "domain/money.hpp"
#include "domain/result.hpp"

namespace tarvel {

struct DefaultTaxCategory {
    std::string_view name;
    BasisPoints rate_bp;
};

// The tax categories a new terminal starts with, in the order they are created.
inline constexpr std::array<DefaultTaxCategory, 4> DEFAULT_TAX_CATEGORIES = {{
    {"Sin impuesto", 0},
    {"IVA 5 %", 500},
    {"IVA 19 %", 1900},
    {"Impoconsumo 8 %", 800},
}};

// The live tax categories; on a database without any, the four defaults are created first (all with
// one time). A database that holds any live tax category gets nothing added.
Result<std::vector<TaxCategory>> ensure_default_tax_categories(CatalogRepository& repository,
                                                               const Clock& clock, IdGenerator& ids);

}  // namespace tarvel
