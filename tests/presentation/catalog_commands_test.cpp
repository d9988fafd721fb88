/*
 * Drives the catalogue commands through the catalog command fixture, whose ok and call helpers run
 * a command as the signed-in user and whose store exposes raw SQL, a test clock and an audit store
 * that can be made to fail. The tests cover which commands need sign-in or the manage-catalogue
 * right, how a product page's limit and offset are defaulted, capped and clamped, and how
 * malformed query or product arguments are refused before any work is done. They also pin the
 * exact answer shape of a page, barcode lookup rules, the order in which product and category
 * checks report, and which changes write an audit entry. Finally they show that a concurrent
 * double submit creates one category, that tax categories are seeded when first listed, and that
 * an audit failure does not undo a saved change.
 */
#include "presentation/catalog_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "domain/unicode_text.hpp"
#include "presentation/repeated_keys.hpp"
#include "support/catalog_command_test.hpp"

namespace tarvel {
namespace {

using CatalogCommands = testing::CatalogCommandTest;

// The product and category are made first, and the audit store's failure is cleared, so that every
// later refused write would show up as an extra audit entry or an extra row.
TEST_F(CatalogCommands, refuse_signed_out_callers_and_cashiers_where_managing_the_catalogue_is_needed) {
    const std::string product_id =
        ok("catalog_save_product", {{"product", product_json("Arroz", {"123"})}})["id"];
    const std::string category_id = ok("catalog_save_category", {{"name", "Granos"}})["id"];
    store_.audit_entries->fail_with(std::nullopt);
    const auto audited_before = store_.audit_entries->entries().size();

    struct Case {
        std::string_view command;
        Json args;
        bool cashier_may;
    };
    const std::vector<Case> cases = {
        {"catalog_products", {{"query", Json::object()}}, true},
        {"catalog_product_by_barcode", {{"barcode", "123"}}, true},
        {"catalog_categories", Json::object(), true},
        {"catalog_tax_categories", Json::object(), true},
        {"catalog_save_product", {{"product", product_json("Frijol")}}, false},
        {"catalog_set_product_active", {{"id", product_id}, {"active", false}}, false},
        {"catalog_save_category", {{"name", "Otra"}}, false},
        {"catalog_delete_category", {{"id", category_id}}, false},
        {"catalog_export_csv", Json::object(), false},
        {"catalog_import_csv", {{"text", "nombre;unidad;precio\nFrijol;und;900\n"}}, false},
    };
    // Each command is tried twice: signed out it must answer not_authenticated, and as the cashier
    // the read commands succeed while every write is forbidden.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        sign_in(std::nullopt);
        EXPECT_EQ(call(c.command, c.args).error(), AppError::not_authenticated());
        sign_in(CASHIER_ID);
        const auto as_cashier = call(c.command, c.args);
        if (c.cashier_may) {
            EXPECT_TRUE(as_cashier) << as_cashier.error().debug_string();
        } else {
            EXPECT_EQ(as_cashier.error(), AppError::forbidden());
        }
    }
    // Neither the refused writes nor the cashier's reads added audit entries, and the products and
    // categories tables still hold only the two rows made at the start.
    EXPECT_EQ(store_.audit_entries->entries().size(), audited_before);
    EXPECT_EQ(store_.raw().value("SELECT group_concat(name) FROM products"), "Arroz");
    EXPECT_EQ(store_.raw().value("SELECT group_concat(name) FROM categories"), "Granos");
}

// 205 products give four full pages of 50, and a partial last page at the cap of 200; total stays
// 205 on every page whatever the limit or offset.
TEST_F(CatalogCommands, products_page_size_defaults_caps_and_clamps) {
    for (int i = 0; i < 205; ++i) {
        char name[32];
        // Zero-padded numbers make name order match creation order, which the offset 3 check at
        // the end relies on to get "Producto 003".
        std::snprintf(name, sizeof name, "Producto %03d", i);
        ok("catalog_save_product", {{"product", product_json(name)}});
    }
    struct Case {
        std::string_view name;
        Json query;
        std::size_t items;
    };
    // Limit 0 reads as the default of 50 and anything above 200 is capped at 200, even values too
    // big for a signed 64-bit integer. Offsets past the end give an empty page, including offsets
    // that would turn negative if read as signed, so none of them wraps around to the first page.
    const std::vector<Case> cases = {
        {"no limit", Json::object(), 50},
        {"limit 0", {{"limit", 0}}, 50},
        {"limit 7", {{"limit", 7}}, 7},
        {"limit 1000", {{"limit", 1000}}, 200},
        {"limit past signed 64 bits", {{"limit", UINT64_MAX}}, 200},
        {"offset past the last match", {{"offset", 300}}, 0},
        {"offset past signed 64 bits is not the first page", {{"offset", UINT64_MAX}}, 0},
        {"offset just past signed 64 bits", {{"offset", std::uint64_t{INT64_MAX} + 1}}, 0},
        // As the page's text arrives: past 64 bits the number is still an integer, clamped like the rest.
        {"limit of 2^64 as sent", parse_call_arguments(R"({"limit":18446744073709551616})").value(), 200},
        {"offset of 10^30 as sent",
         parse_call_arguments(R"({"offset":1000000000000000000000000000000})").value(), 0},
        {"last partial page", {{"limit", 100}, {"offset", 200}}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json page = ok("catalog_products", {{"query", c.query}});
        EXPECT_EQ(page["items"].size(), c.items);
        EXPECT_EQ(page["total"], 205);
    }
    EXPECT_EQ(ok("catalog_products", {{"query", {{"offset", 3}, {"limit", 1}}}})["items"][0]["name"],
              "Producto 003");
}

// Each query has one bad field (a negative or fractional number, a number sent as text, a null
// text, a non-boolean flag) or is not an object at all; all are refused at argument parsing with
// the same prefix, before the command's body runs.
TEST_F(CatalogCommands, refuse_a_malformed_query_before_the_body) {
    const Json queries[] = {
        {{"limit", -1}},     {{"offset", -5}},         {{"limit", 1.5}}, {{"limit", "10"}},
        {{"text", nullptr}}, {{"includeInactive", 1}}, Json::array(),
    };
    for (const auto& query : queries) {
        SCOPED_TRACE(query.dump());
        const auto answer = call("catalog_products", {{"query", query}});
        ASSERT_FALSE(answer);
        EXPECT_TRUE(answer.error().text().starts_with("rejected: invalid args `query`"))
            << answer.error().text();
    }
    // Leaving out the query key altogether is also refused at parsing.
    EXPECT_TRUE(call("catalog_products", Json::object()).error().text().starts_with("rejected:"));
}

// Compares the dumped text, so the key order of the page and of each product is part of what is
// checked. The search text CAFE finds Café, so matching ignores letter case and this accent.
TEST_F(CatalogCommands, products_page_answers_items_then_total_with_the_product_keys_in_order) {
    Json product = product_json("Café", {"770-1"});
    product["sku"] = "CF-1";
    ok("catalog_save_product", {{"product", product}});
    const Json page = ok("catalog_products", {{"query", {{"text", "CAFE"}}}});
    EXPECT_EQ(
        page.dump(),
        R"({"items":[{"id":"00000000-0000-7000-8000-000000000001","sku":"CF-1","name":"Café","barcodes":["770-1"],)"
        R"("unit":"und","categoryId":null,"price":1000,"cost":600,"taxCategoryId":"tax-1900","trackStock":false,)"
        R"("minStockMilli":0,"active":true}],"total":1})");
}

// Lookup trims surrounding spaces and tabs but is otherwise exact: lowercase text misses, an
// inactive product's barcode answers null, and an empty or unknown barcode answers null rather
// than an error.
TEST_F(CatalogCommands, product_by_barcode_is_exact_after_trimming_and_answers_only_active_products) {
    ok("catalog_save_product", {{"product", product_json("Tuerca", {"ABC-1"})}});
    Json inactive = product_json("Tornillo", {"OLD-1"});
    inactive["active"] = false;
    ok("catalog_save_product", {{"product", inactive}});
    struct Case {
        std::string_view barcode;
        Json name;  // null when nothing is answered
    };
    const Case cases[] = {
        {" ABC-1\t", "Tuerca"}, {"abc-1", nullptr}, {"OLD-1", nullptr}, {"NOBODY", nullptr}, {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.barcode);
        const Json answer = ok("catalog_product_by_barcode", {{"barcode", c.barcode}});
        EXPECT_EQ(answer.is_null() ? Json(nullptr) : answer["name"], c.name);
    }
}

// The unit must be one of the accepted codes exactly: capitals, a leading space and an unknown
// word are all refused. The name is empty in each case, yet the unit error is the one reported, so
// the unit is checked first.
TEST_F(CatalogCommands, save_product_maps_the_unit_first_and_audits_creation_and_update) {
    for (const auto* unit : {"UND", " und", "kilo"}) {
        SCOPED_TRACE(unit);
        Json product = product_json("");  // the empty name is reported only after the unit
        product["unit"] = unit;
        EXPECT_EQ(call("catalog_save_product", {{"product", product}}).error(),
                  AppError::validation("Elige una unidad de venta válida."));
    }

    Json product = product_json("Arroz");
    product["unit"] = "kg";
    const Json created = ok("catalog_save_product", {{"product", product}});
    EXPECT_EQ(created["unit"], "kg");
    product["id"] = created["id"];
    product["name"] = "Arroz integral";
    const Json updated = ok("catalog_save_product", {{"product", product}});
    EXPECT_EQ(updated["id"], created["id"]);

    // A create and an update of the same product give two entries, both by the admin and on the
    // same product id, with the name at the time as detail.
    const auto entries = store_.audit_entries->entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].action, "catalog.product_created");
    EXPECT_EQ(entries[1].action, "catalog.product_updated");
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.user_id, ADMIN_ID);
        EXPECT_EQ(entry.entity, "product");
        EXPECT_EQ(entry.entity_id, created["id"].get<std::string>());
    }
    EXPECT_EQ(entries[1].detail, "Arroz integral");
}

// A null sku or category and an unknown key are accepted, and a missing active flag defaults to
// true.
TEST_F(CatalogCommands, save_product_reads_the_dto_keys) {
    Json product = product_json("Arroz");
    product["sku"] = nullptr;
    product["categoryId"] = nullptr;
    product["unknown"] = 1;
    const Json saved = ok("catalog_save_product", {{"product", product}});
    EXPECT_EQ(saved["active"], true) << "a missing active reads as true";

    struct Case {
        std::string_view name;
        std::function<void(Json&)> change;
    };
    // Each change breaks one key of an otherwise valid product: a null id is refused although a
    // null sku is not, required keys may not be missing, and numbers and barcodes must have their
    // exact JSON types. All fail at argument parsing.
    const std::vector<Case> refused = {
        {"null id", [](Json& p) { p["id"] = nullptr; }},
        {"missing name", [](Json& p) { p.erase("name"); }},
        {"missing barcodes", [](Json& p) { p.erase("barcodes"); }},
        {"price as text", [](Json& p) { p["price"] = "1000"; }},
        {"fractional cost", [](Json& p) { p["cost"] = 1.5; }},
        {"missing trackStock", [](Json& p) { p.erase("trackStock"); }},
        {"barcode not a string", [](Json& p) { p["barcodes"] = Json::array({1}); }},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        Json bad = product_json("Frijol");
        c.change(bad);
        const auto answer = call("catalog_save_product", {{"product", bad}});
        ASSERT_FALSE(answer);
        EXPECT_TRUE(answer.error().text().starts_with("rejected: invalid args `product`"))
            << answer.error().text();
    }
}

// An unknown id is a validation error. Deactivating twice still writes and audits twice; the clock
// moves 1000 ms before each step, so the updated_at check proves a write happened even when the
// flag did not change.
TEST_F(CatalogCommands, set_product_active_writes_and_audits_even_an_unchanged_flag) {
    const Json product = ok("catalog_save_product", {{"product", product_json("Arroz")}});
    const std::string id = product["id"];
    EXPECT_EQ(call("catalog_set_product_active", {{"id", "missing"}, {"active", true}}).error(),
              AppError::validation("El producto ya no existe."));

    struct Step {
        bool active;
        std::string_view action;
    };
    for (const Step step :
         {Step{false, "catalog.product_deactivated"}, Step{false, "catalog.product_deactivated"},
          Step{true, "catalog.product_activated"}}) {
        store_.clock->advance(1000);
        const Json answer = ok("catalog_set_product_active", {{"id", id}, {"active", step.active}});
        EXPECT_EQ(answer["active"], step.active);
        EXPECT_EQ(answer["name"], "Arroz");
        EXPECT_EQ(store_.raw().value("SELECT updated_at FROM products"),
                  std::to_string(store_.clock->now_ms()));
        const auto last = store_.audit_entries->entries().back();
        EXPECT_EQ(last.action, step.action);
        EXPECT_EQ(last.entity_id, id);
        EXPECT_EQ(last.detail, "Arroz");
    }
}

// Setup stores bebidas trimmed from "  bebidas ", plus ñame, and a Vieja category that is then
// deleted, so its id and name can be reused by the cases below.
TEST_F(CatalogCommands, save_category_checks_name_then_id_and_audits) {
    const std::string bebidas = ok("catalog_save_category", {{"name", "  bebidas "}})["id"];
    ok("catalog_save_category", {{"name", "ñame"}});
    const std::string deleted = ok("catalog_save_category", {{"name", "Vieja"}})["id"];
    ok("catalog_delete_category", {{"id", deleted}});

    struct Case {
        std::string_view name;
        Json args;
        std::string_view message;  // empty when saved
        std::string_view action;
    };
    // Sixty á characters are 120 bytes in UTF-8, so the cases show the limit of 60 counts
    // characters, not bytes.
    const std::string sixty = [] {
        std::string text;
        for (int i = 0; i < 60; ++i) text += "á";
        return text;
    }();
    // Blanks alone count as an empty name, and length is measured after trimming. BEBIDAS clashes
    // with the stored bebidas, and the message quotes the stored spelling. Renaming the deleted id
    // to Bebidas reports the name clash, not the missing category, so the name is checked before
    // the id. Ñame is not taken to be ñame. A category may be renamed to its own name in other
    // capitals, or left unchanged, and is still audited. An id of blanks means new, and a deleted
    // name may be used again.
    const std::vector<Case> cases = {
        {"empty name", {{"name", " \t"}}, "Escribe el nombre de la categoría.", ""},
        {"61 characters", {{"name", sixty + "a"}}, "El nombre no puede pasar de 60 caracteres.", ""},
        {"60 characters of two bytes", {{"name", " " + sixty + " "}}, "", "catalog.category_created"},
        {"same name in capitals", {{"name", "BEBIDAS"}}, "Ya existe la categoría «bebidas».", ""},
        {"name of another category on rename",
         {{"id", deleted}, {"name", "Bebidas"}},
         "Ya existe la categoría «bebidas».",
         ""},
        {"capital Ñ is another name", {{"name", "Ñame"}}, "", "catalog.category_created"},
        {"rename in capitals", {{"id", bebidas}, {"name", "Bebidas"}}, "", "catalog.category_renamed"},
        {"unchanged rename", {{"id", bebidas}, {"name", "Bebidas"}}, "", "catalog.category_renamed"},
        {"id of blanks is new", {{"id", "  "}, {"name", "Lácteos"}}, "", "catalog.category_created"},
        {"deleted id", {{"id", deleted}, {"name", "Vieja otra vez"}}, "La categoría ya no existe.", ""},
        {"deleted name is free again", {{"id", nullptr}, {"name", "Vieja"}}, "", "catalog.category_created"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Names and timestamps are snapshotted, and the clock is moved, so a refused save is shown
        // to change nothing, not even updated_at.
        const auto before = store_.raw().value("SELECT group_concat(name || updated_at) FROM categories");
        store_.clock->advance(1000);
        const auto answer = call("catalog_save_category", c.args);
        if (!c.message.empty()) {
            EXPECT_EQ(answer.error(), AppError::validation(std::string(c.message)));
            EXPECT_EQ(store_.raw().value("SELECT group_concat(name || updated_at) FROM categories"), before);
            continue;
        }
        ASSERT_TRUE(answer) << answer.error().debug_string();
        // A saved category answers exactly its id and the trimmed name, and the audit detail and
        // updated_at follow the same save.
        const std::string trimmed = trim_white_space(c.args["name"].get<std::string>());
        EXPECT_EQ(answer->dump(), Json({{"id", (*answer)["id"]}, {"name", trimmed}}).dump());
        const auto last = store_.audit_entries->entries().back();
        EXPECT_EQ(last.action, c.action);
        EXPECT_EQ(last.entity, "category");
        EXPECT_EQ(last.entity_id, (*answer)["id"].get<std::string>());
        EXPECT_EQ(last.detail, trimmed);
        EXPECT_EQ(store_.raw().value("SELECT updated_at FROM categories WHERE id = '" +
                                     (*answer)["id"].get<std::string>() + "'"),
                  std::to_string(store_.clock->now_ms()));
    }
}

// Eight threads submit the same new name at once; each writes only its own slot of answers, and
// the jthreads join when the block ends, before any check runs.
TEST_F(CatalogCommands, a_double_submitted_new_category_is_created_once) {
    constexpr int submits = 8;
    std::vector<Result<Json>> answers(submits, Json());
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < submits; ++i) {
            threads.emplace_back([&, i] {
                answers[static_cast<std::size_t>(i)] = call("catalog_save_category", {{"name", "Aseo"}});
            });
        }
    }
    // Only one non-deleted row may exist and exactly one call may succeed; every other call
    // reports the name as already taken.
    EXPECT_EQ(store_.raw().value("SELECT count(*) FROM categories WHERE deleted_at IS NULL"), "1");
    const auto saved = std::ranges::count_if(answers, [](const auto& answer) { return answer.has_value(); });
    EXPECT_EQ(saved, 1);
    for (const auto& answer : answers) {
        if (!answer) {
            EXPECT_EQ(answer.error(), AppError::validation("Ya existe la categoría «Aseo»."));
        }
    }
}

// Deleting the category leaves the product in the table with a null category, writes one audit
// entry with the category's name, and empties the category list.
TEST_F(CatalogCommands, delete_category_releases_its_products_and_is_audited_once) {
    const std::string id = ok("catalog_save_category", {{"name", "Granos"}})["id"];
    Json product = product_json("Arroz");
    product["categoryId"] = id;
    ok("catalog_save_product", {{"product", product}});

    EXPECT_EQ(ok("catalog_delete_category", {{"id", id}}), Json(nullptr));
    EXPECT_EQ(store_.raw().value("SELECT ifnull(category_id, 'none') FROM products"), "none");
    const auto last = store_.audit_entries->entries().back();
    EXPECT_EQ(last.action, "catalog.category_deleted");
    EXPECT_EQ(last.entity_id, id);
    EXPECT_EQ(last.detail, "Granos");
    EXPECT_EQ(ok("catalog_categories", Json::object()), Json::array());

    // A second delete answers that the category no longer exists, with or without a leading space,
    // so the id is not trimmed here.
    for (const auto& again : {id, " " + id}) {
        EXPECT_EQ(call("catalog_delete_category", {{"id", again}}).error(),
                  AppError::validation("La categoría ya no existe."));
    }
}

// The list is ordered by rate, not by id: the 8 % entry, whose id ends in 4, comes before the 19 %
// one, whose id ends in 3. The cashier may read it.
TEST_F(CatalogCommands, tax_categories_are_seeded_on_first_display) {
    const Json expected =
        Json::parse(R"([{"id":"00000000-0000-7000-8000-000000000001","name":"Sin impuesto","rateBp":0},)"
                    R"({"id":"00000000-0000-7000-8000-000000000002","name":"IVA 5 %","rateBp":500},)"
                    R"({"id":"00000000-0000-7000-8000-000000000004","name":"Impoconsumo 8 %","rateBp":800},)"
                    R"({"id":"00000000-0000-7000-8000-000000000003","name":"IVA 19 %","rateBp":1900}])");
    sign_in(CASHIER_ID);
    // Listing twice gives the same four entries, so seeding happens only once, and neither listing
    // writes an audit entry.
    EXPECT_EQ(ok("catalog_tax_categories", Json::object()).dump(), expected.dump());
    EXPECT_EQ(ok("catalog_tax_categories", Json::object()).dump(), expected.dump());
    EXPECT_TRUE(store_.audit_entries->entries().empty());
}

// With every audit write failing, the product save still answers success and the row is stored.
TEST_F(CatalogCommands, an_audit_failure_leaves_the_change_answered_as_made) {
    store_.audit_entries->fail_with(AppError::internal("disk full"));
    EXPECT_EQ(call("catalog_save_product", {{"product", product_json("Arroz")}}).value()["name"], "Arroz");
    EXPECT_EQ(store_.raw().value("SELECT name FROM products"), "Arroz");
}

}  // namespace
}  // namespace tarvel
