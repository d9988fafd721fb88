/*
 * Serves the catalog to the page: searching and looking up products, listing categories and tax
 * categories, editing products and categories, and exporting or importing the catalog as CSV. Each
 * handler reads the auth and catalog states and its arguments up front, so a malformed call is
 * refused before any work. The body it returns checks a permission (Sell for the lookups and
 * lists, ManageCatalog for edits and both CSV commands), calls the repository or an application
 * rule, and records an audit entry after a successful write. Results are converted with the
 * catalog DTO functions, and user mistakes are answered as validation errors.
 */
#include "presentation/catalog_commands.hpp"

#include <algorithm>

#include "application/auth_service.hpp"
#include "application/catalog_csv_export.hpp"
#include "application/catalog_csv_import.hpp"
#include "application/catalog_csv_parser.hpp"
#include "application/catalog_product_rules.hpp"
#include "application/catalog_state.hpp"
#include "application/catalog_tax_categories.hpp"
#include "domain/page_size.hpp"
#include "domain/search_text_bound.hpp"
#include "domain/unicode_text.hpp"
#include "presentation/catalog_dto.hpp"

namespace tarvel {

namespace {

// A vanished record is reported as a validation error built from the label, e.g. "El producto"
// gives "El producto ya no existe.".
AppError not_found(std::string_view label) {
    return AppError::validation(std::string(label) + " ya no existe.");
}

Read<CommandBody> catalog_products(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto catalog = TRY(call.state<CatalogState>("catalog"));
    ProductQuery query = TRY(call.record<ProductQuery>("query", read_product_query_dto));
    // The limit is passed through page_size before the body captures the query, so the search runs
    // with the adjusted limit rather than the one the page sent.
    query.limit = page_size(query.limit);
    return [auth, catalog, query]() -> Result<Json> {
        // The search text is checked before the permission, so a text refused by check_search_text
        // is reported even to a user without Sell.
        TRY_VOID(check_search_text(query.text));
        TRY(auth->require_permission(Permission::Sell));
        const auto items = TRY(catalog->repository->search_products(query));
        // The total is a second repository read with the same query; both go back together as one
        // page object.
        const auto total = TRY(catalog->repository->count_products(query));
        return product_page_to_json(items, total);
    };
}

Read<CommandBody> catalog_product_by_barcode(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto catalog = TRY(call.state<CatalogState>("catalog"));
    const std::string barcode = TRY(call.text("barcode"));
    return [auth, catalog, barcode]() -> Result<Json> {
        TRY(auth->require_permission(Permission::Sell));
        // Exact and case-sensitive after the trim, unlike the barcode branch of the search.
        const auto product = TRY(catalog->repository->find_product_by_barcode(trim_white_space(barcode)));
        // An inactive product is answered as null, the same as an unknown barcode, so a
        // deactivated product cannot be found by scanning.
        if (!product || !product->active) return nullptr;
        return product_to_json(*product);
    };
}

Read<CommandBody> catalog_categories(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto catalog = TRY(call.state<CatalogState>("catalog"));
    return [auth, catalog]() -> Result<Json> {
        TRY(auth->require_permission(Permission::Sell));
        Json list = Json::array();
        for (const auto& category : TRY(catalog->repository->list_categories()))
            list.push_back(category_to_json(category));
        return list;
    };
}

Read<CommandBody> catalog_tax_categories(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto catalog = TRY(call.state<CatalogState>("catalog"));
    return [auth, catalog]() -> Result<Json> {
        TRY(auth->require_permission(Permission::Sell));
        const auto taxes =
            TRY(ensure_default_tax_categories(*catalog->repository, *catalog->clock, *catalog->ids));
        Json list = Json::array();
        for (const auto& tax : taxes) list.push_back(tax_category_to_json(tax));
        return list;
    };
}

Read<CommandBody> catalog_save_product(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto catalog = TRY(call.state<CatalogState>("catalog"));
    ProductDto dto = TRY(call.record<ProductDto>("product", read_product_dto));
    return [auth, catalog, dto]() -> Result<Json> {
        const User user = TRY(auth->require_permission(Permission::ManageCatalog));
        // The unit text is mapped only after the permission check; an unknown text is refused
        // before anything is saved.
        const auto unit = unit_from_text(dto.unit);
        if (!unit) return std::unexpected(AppError::validation("Elige una unidad de venta válida."));
        const ProductDraft draft{.id = dto.id,
                                 .sku = dto.sku,
                                 .name = dto.name,
                                 .barcodes = dto.barcodes,
                                 .unit = *unit,
                                 .category_id = dto.category_id,
                                 .price = dto.price,
                                 .cost = dto.cost,
                                 .tax_category_id = dto.tax_category_id,
                                 .track_stock = dto.track_stock,
                                 .min_stock_milli = dto.min_stock_milli,
                                 .active = dto.active};
        // The created flag of the result picks the audit action, and the audit entry uses the
        // saved product's id and name rather than the draft's.
        const SavedProduct saved = TRY(validate_and_save_product(*catalog, draft));
        catalog->audit->record_audit(user.id,
                                     saved.created ? "catalog.product_created" : "catalog.product_updated",
                                     "product", saved.product.id, saved.product.name);
        return product_to_json(saved.product);
    };
}

Read<CommandBody> catalog_set_product_active(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto catalog = TRY(call.state<CatalogState>("catalog"));
    const std::string id = TRY(call.text("id"));
    const bool active = TRY(call.boolean("active"));
    return [auth, catalog, id, active]() -> Result<Json> {
        const User user = TRY(auth->require_permission(Permission::ManageCatalog));
        // The product is read first so that a missing id is refused and its name is available for
        // the audit entry.
        auto product = TRY(catalog->repository->get_product(id));
        if (!product) return std::unexpected(not_found("El producto"));
        // Written and audited even when the flag already has this value.
        TRY_VOID(catalog->repository->set_product_active(id, active, catalog->clock->now_ms()));
        catalog->audit->record_audit(user.id,
                                     active ? "catalog.product_activated" : "catalog.product_deactivated",
                                     "product", id, product->name);
        // Only the active flag is patched on the copy read before the write; the product is not
        // read again.
        product->active = active;
        return product_to_json(*product);
    };
}

Read<CommandBody> catalog_save_category(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto catalog = TRY(call.state<CatalogState>("catalog"));
    const auto id = TRY(call.optional_text("id"));
    const std::string name = TRY(call.text("name"));
    return [auth, catalog, id, name]() -> Result<Json> {
        const User user = TRY(auth->require_permission(Permission::ManageCatalog));
        // An absent id becomes empty, and the name is trimmed before the checks, so "   " is
        // refused as a blank name.
        Category category{id.value_or(""), trim_white_space(name)};
        if (category.name.empty())
            return std::unexpected(AppError::validation("Escribe el nombre de la categoría."));
        // The limit is measured with char_count, compared against CATEGORY_NAME_MAX_CHARS.
        if (char_count(category.name) > CATEGORY_NAME_MAX_CHARS) {
            return std::unexpected(
                AppError::validation(too_long_message("El nombre", CATEGORY_NAME_MAX_CHARS)));
        }
        // A blank id means a new category; any other id is used exactly as received.
        const auto mode =
            trim_white_space(category.id).empty() ? CategorySaveMode::Create : CategorySaveMode::Rename;
        // The new id is generated before the save, so the stored category, the audit entry and the
        // answer all carry the same id.
        if (mode == CategorySaveMode::Create) category.id = catalog->ids->new_id();

        // Name uniqueness is settled inside the repository call together with the save; the
        // command never compares names itself.
        const auto outcome = TRY(
            catalog->repository->save_category_with_unique_name(category, mode, catalog->clock->now_ms()));
        switch (outcome.kind) {
            case CategorySaveOutcome::Kind::NameTaken:
                return std::unexpected(AppError::validation(
                    "Ya existe la categoría «" + outcome.name_holder.value_or(Category{}).name + "»."));
            case CategorySaveOutcome::Kind::Missing:
                // Answered with the same vanished-record message as a missing product.
                return std::unexpected(not_found("La categoría"));
            case CategorySaveOutcome::Kind::Saved:
                break;
        }
        catalog->audit->record_audit(
            user.id,
            mode == CategorySaveMode::Create ? "catalog.category_created" : "catalog.category_renamed",
            "category", category.id, category.name);
        return category_to_json(category);
    };
}

Read<CommandBody> catalog_delete_category(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto catalog = TRY(call.state<CatalogState>("catalog"));
    const std::string id = TRY(call.text("id"));
    return [auth, catalog, id]() -> Result<Json> {
        const User user = TRY(auth->require_permission(Permission::ManageCatalog));
        const auto categories = TRY(catalog->repository->list_categories());
        // The full list is searched by id; a hit both proves the category exists and supplies its
        // name for the audit entry.
        const auto found = std::ranges::find(categories, id, &Category::id);
        if (found == categories.end()) return std::unexpected(not_found("La categoría"));
        TRY_VOID(catalog->repository->delete_category(id, catalog->clock->now_ms()));
        catalog->audit->record_audit(user.id, "catalog.category_deleted", "category", id, found->name);
        // Deleting answers the empty result.
        return nullptr;
    };
}

Read<CommandBody> catalog_export_csv(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto catalog = TRY(call.state<CatalogState>("catalog"));
    return [auth, catalog]() -> Result<Json> {
        TRY(auth->require_permission(Permission::ManageCatalog));
        const auto products = TRY(catalog->repository->list_all_products());
        const auto categories = TRY(catalog->repository->list_categories());
        // As in the list command, tax categories come from ensure_default_tax_categories, not from
        // a plain repository read.
        const auto taxes =
            TRY(ensure_default_tax_categories(*catalog->repository, *catalog->clock, *catalog->ids));
        return TRY(write_catalog_csv(products, categories, taxes));
    };
}

Read<CommandBody> catalog_import_csv(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto catalog = TRY(call.state<CatalogState>("catalog"));
    const std::string text = TRY(call.text("text"));
    return [auth, catalog, text]() -> Result<Json> {
        const User user = TRY(auth->require_permission(Permission::ManageCatalog));
        // A parse failure is turned into a validation error, and nothing is imported.
        auto parsed = parse_catalog_csv(text);
        if (!parsed) return std::unexpected(AppError::validation(std::move(parsed).error()));
        const CsvImportResult result = TRY(import_catalog_rows(*catalog, std::move(*parsed)));
        // The audit entry carries no product id, only a summary of counts, e.g. "3 nuevos, 1
        // actualizados, 2 con error".
        catalog->audit->record_audit(user.id, "catalog.csv_imported", "product", std::nullopt,
                                     std::to_string(result.created) + " nuevos, " +
                                         std::to_string(result.updated) + " actualizados, " +
                                         std::to_string(result.errors.size()) + " con error");
        return csv_import_result_to_json(result);
    };
}

}  // namespace

// Every command here keeps the default Local lane.
CommandList catalog_commands() {
    return {
        {"catalog_products", catalog_products},
        {"catalog_product_by_barcode", catalog_product_by_barcode},
        {"catalog_categories", catalog_categories},
        {"catalog_tax_categories", catalog_tax_categories},
        {"catalog_save_product", catalog_save_product},
        {"catalog_set_product_active", catalog_set_product_active},
        {"catalog_save_category", catalog_save_category},
        {"catalog_delete_category", catalog_delete_category},
        {"catalog_export_csv", catalog_export_csv},
        {"catalog_import_csv", catalog_import_csv},
    };
}

}  // namespace tarvel
