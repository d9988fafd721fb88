/*
 * Validates a supplier draft and saves it. The name and the optional texts are trimmed and their
 * lengths checked in a fixed order. The id is then either freshly made or must name a stored
 * supplier, and the repository writes the record under a unique-name check. Activation changes go
 * straight to the repository.
 */
#include "application/supplier_rules.hpp"

#include "domain/unicode_text.hpp"

namespace tarvel {

namespace {

constexpr std::size_t NAME_MAX_CHARS = 120;
constexpr std::size_t PHONE_MAX_CHARS = 30;
constexpr std::size_t TAX_ID_MAX_CHARS = 30;
constexpr std::size_t NOTES_MAX_CHARS = 300;

AppError refuse(std::string sentence) {
    return AppError::validation(std::move(sentence));
}

AppError supplier_missing() {
    return refuse("El proveedor ya no existe.");
}

std::optional<std::string> trimmed(const std::optional<std::string>& text) {
    return text ? trimmed_or_none(*text) : std::nullopt;
}

// A missing optional text is never too long.
bool longer_than(const std::optional<std::string>& text, std::size_t limit) {
    return text && char_count(*text) > limit;
}

}  // namespace

Result<SavedSupplier> validate_and_save_supplier(const InventoryState& state, const SupplierDraft& draft) {
    Supplier supplier;
    supplier.name = trim_white_space(draft.name);
    if (supplier.name.empty()) return std::unexpected(refuse("Escribe el nombre del proveedor."));
    supplier.phone = trimmed(draft.phone);
    supplier.tax_id = trimmed(draft.tax_id);
    supplier.notes = trimmed(draft.notes);
    supplier.active = draft.active;

    if (char_count(supplier.name) > NAME_MAX_CHARS)
        return std::unexpected(refuse(too_long_message("El nombre", NAME_MAX_CHARS)));
    if (longer_than(supplier.phone, PHONE_MAX_CHARS))
        return std::unexpected(refuse(too_long_message("El teléfono", PHONE_MAX_CHARS)));
    if (longer_than(supplier.tax_id, TAX_ID_MAX_CHARS))
        return std::unexpected(refuse(too_long_message("El NIT o documento", TAX_ID_MAX_CHARS)));
    if (longer_than(supplier.notes, NOTES_MAX_CHARS))
        return std::unexpected(refuse(too_long_message("Las notas", NOTES_MAX_CHARS)));

    // An id of only white space counts as a new supplier and gets a fresh id instead of being
    // looked up.
    const bool created = trim_white_space(draft.id).empty();
    if (created) {
        supplier.id = state.ids->new_id();
    } else {
        // An edit of a supplier that is no longer stored is refused before the save is tried.
        if (!TRY(state.repository->get_supplier(draft.id))) return std::unexpected(supplier_missing());
        supplier.id = draft.id;
    }

    const auto holder =
        TRY(state.repository->save_supplier_with_unique_name(supplier, state.clock->now_ms()));
    // The repository answers the supplier that already holds the name, if any, and the message
    // quotes that holder's stored name.
    if (holder) return std::unexpected(refuse("Ya existe el proveedor «" + holder->name + "»."));
    return SavedSupplier{std::move(supplier), created};
}

Result<Supplier> set_supplier_active(const InventoryState& state, std::string_view id, bool active) {
    auto stored = TRY(state.repository->set_supplier_active(id, active, state.clock->now_ms()));
    if (!stored) return std::unexpected(supplier_missing());
    return std::move(*stored);
}

}  // namespace tarvel
