#pragma once

#include "presentation/command.hpp"

namespace tarvel {

// catalog_products, catalog_product_by_barcode, catalog_categories, catalog_tax_categories,
// catalog_save_product, catalog_set_product_active, catalog_save_category, catalog_delete_category,
// catalog_export_csv, catalog_import_csv.
CommandList catalog_commands();

}  // namespace tarvel
