#pragma once

#include "presentation/command.hpp"

namespace tarvel {

// inventory_levels, inventory_low_count, inventory_movements, inventory_adjust; supplier_list,
// supplier_save, supplier_set_active; purchase_record, purchase_list, purchase_get.
CommandList inventory_commands();

}  // namespace tarvel
