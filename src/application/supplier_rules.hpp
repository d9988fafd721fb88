#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "application/inventory_state.hpp"
#include "domain/result.hpp"
#include "domain/supplier.hpp"

namespace tarvel {

// A supplier as the page wants it stored, before any rule has looked at it.
struct SupplierDraft {
    std::string id;  // empty (after trimming) for a new supplier
    std::string name;
    std::optional<std::string> phone;
    std::optional<std::string> tax_id;
    std::optional<std::string> notes;
    bool active = true;
};

struct SavedSupplier {
    Supplier supplier;  // as stored
    bool created = false;
};

// The supplier rules, then the write: a trimmed name within its length and the optional texts within
// theirs, an existing id, a name no other supplier holds (checked and written in one transaction).
// Refusals write nothing. Writes no audit entry.
Result<SavedSupplier> validate_and_save_supplier(const InventoryState& state, const SupplierDraft& draft);

// Sets only the flag (also when it already has it) and answers the supplier as stored.
Result<Supplier> set_supplier_active(const InventoryState& state, std::string_view id, bool active);

}  // namespace tarvel
