/*
 * Checks the supplier commands through the inventory command fixture. Saving is checked for the
 * order of its validation rules, trimming of texts, limits counted in characters, duplicate names
 * compared with ASCII-only case folding, and the audit it writes. Listing is checked for order by
 * ASCII-folded name and for hiding inactive suppliers unless asked. Setting the active flag is
 * checked for writing and auditing even when the flag is unchanged, and the tests cover which
 * argument shapes fail to decode before any command body runs. The add helper saves through the
 * command itself, so every stored supplier also leaves a creation audit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/inventory_command_test.hpp"
#include "support/repeat_text.hpp"

namespace tarvel {
namespace {

using testing::repeat;

// Collects each list item's "name" in the order the list gives them.
std::vector<std::string> names_in(const Json& list) {
    std::vector<std::string> names;
    for (const auto& item : list) names.push_back(item.at("name"));
    return names;
}

class SupplierCommandsTest : public testing::InventoryCommandTest {
  protected:
    // Saves through the command and answers the stored supplier's id.
    std::string add(Json supplier) {
        const auto saved = run("supplier_save", {{"supplier", std::move(supplier)}});
        // A failed save is recorded as a test failure, but the helper returns an empty id so the
        // test can go on.
        EXPECT_TRUE(saved) << saved.error().debug_string();
        return saved ? saved->at("id").get<std::string>() : std::string();
    }
};

TEST_F(SupplierCommandsTest, SaveRefusesWithTheFirstFailingRuleInItsOrderAndWritesNothing) {
    // Andina is stored inactive, yet the last case shows its name still blocks another supplier.
    const std::string andina = add({{"name", "DISTRIBUIDORA ANDINA"}, {"active", false}});
    // Thirty-one digits is one past the 30-character limit for phone and tax id.
    const std::string long31 = repeat("9", 31);
    struct Case {
        std::string_view name;
        Json supplier;
        std::string refusal;
    };
    // Each case holds two faults, and the expected refusal belongs to the rule that comes first:
    // blank name, name over 120, phone over 30, tax id over 30, notes over 300, unknown id, then a
    // taken name. The blank name includes a no-break space, so trimming covers it. The 121 "ñ" are
    // counted as characters, not UTF-8 bytes.
    const Case cases[] = {
        {"blank name before a long phone",
         {{"name", " \u00a0 "}, {"phone", long31}},
         "Escribe el nombre del proveedor."},
        {"name of 121 before a long phone",
         {{"name", repeat("ñ", 121)}, {"phone", long31}},
         "El nombre no puede pasar de 120 caracteres."},
        {"phone before tax id",
         {{"name", "B"}, {"phone", long31}, {"taxId", long31}},
         "El teléfono no puede pasar de 30 caracteres."},
        {"tax id before notes",
         {{"name", "B"}, {"taxId", long31}, {"notes", repeat("x", 301)}},
         "El NIT o documento no puede pasar de 30 caracteres."},
        {"notes before an unknown id",
         {{"id", "nope"}, {"name", "B"}, {"notes", repeat("x", 301)}},
         "Las notas no puede pasar de 300 caracteres."},
        {"unknown id before a taken name",
         {{"id", "nope"}, {"name", "Distribuidora Andina"}},
         "El proveedor ya no existe."},
        {"an id with a blank in front", {{"id", " " + andina}, {"name", "B"}}, "El proveedor ya no existe."},
        {"a taken name in other ASCII case",
         {{"name", " distribuidora andina "}},
         "Ya existe el proveedor «DISTRIBUIDORA ANDINA»."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run("supplier_save", {{"supplier", c.supplier}}),
                  Result<Json>(std::unexpected(AppError::validation(c.refusal))));
    }
    // Only Andina is left, with the single audit from its creation.
    EXPECT_EQ(count("suppliers"), 1);
    EXPECT_EQ(audits().size(), 1u);
}

TEST_F(SupplierCommandsTest, SaveStoresTrimmedTextsAndAuditsCreationOrUpdate) {
    const std::string nandu = add({{"name", "ñandú ltda"}});
    add({{"name", "Lácteos del Valle"}, {"taxId", "900-1"}});
    struct Case {
        std::string_view name;
        Json supplier;
        Json stored;  // without the id
        std::string action;
    };
    // 120 "á" are 240 UTF-8 bytes but 120 characters, which is exactly the limit.
    const std::string name120 = repeat("á", 120);
    // Blank or empty texts are stored as null, and an id of blanks means a new supplier. Only
    // ASCII case is folded when names are compared, so "Ñandú" differs from "ñandú" and an
    // unaccented name differs from the accented one. Tax ids may repeat, and a supplier may keep
    // its own name in another case.
    const Case cases[] = {
        {"blanks trimmed and blank texts absent",
         {{"name", "  Andina  "}, {"phone", " "}, {"taxId", ""}, {"notes", nullptr}},
         {{"name", "Andina"}, {"phone", nullptr}, {"taxId", nullptr}, {"notes", nullptr}, {"active", true}},
         "supplier.created"},
        {"longest texts, counted in characters",
         {{"name", name120},
          {"phone", repeat("3", 30)},
          {"taxId", repeat("ñ", 30)},
          {"notes", repeat("é", 300)}},
         {{"name", name120},
          {"phone", repeat("3", 30)},
          {"taxId", repeat("ñ", 30)},
          {"notes", repeat("é", 300)},
          {"active", true}},
         "supplier.created"},
        {"created inactive, id of blanks",
         {{"id", "  "}, {"name", "Zeta"}, {"active", false}},
         {{"name", "Zeta"}, {"phone", nullptr}, {"taxId", nullptr}, {"notes", nullptr}, {"active", false}},
         "supplier.created"},
        {"capital Ñ is another name",
         {{"name", "Ñandú Ltda"}},
         {{"name", "Ñandú Ltda"},
          {"phone", nullptr},
          {"taxId", nullptr},
          {"notes", nullptr},
          {"active", true}},
         "supplier.created"},
        {"accents make another name, tax ids may repeat",
         {{"name", "Lacteos del Valle"}, {"taxId", "900-1"}},
         {{"name", "Lacteos del Valle"},
          {"phone", nullptr},
          {"taxId", "900-1"},
          {"notes", nullptr},
          {"active", true}},
         "supplier.created"},
        {"own name in other case, deactivated by a save",
         {{"id", nandu}, {"name", "ñandú LTDA"}, {"active", false}},
         {{"name", "ñandú LTDA"},
          {"phone", nullptr},
          {"taxId", nullptr},
          {"notes", nullptr},
          {"active", false}},
         "supplier.updated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto saved = run("supplier_save", {{"supplier", c.supplier}});
        ASSERT_TRUE(saved) << saved.error().debug_string();
        Json expected = {{"id", saved->at("id")}};
        expected.update(c.stored);
        // Dumps are compared as text, so the reply must list the id first and the fields in the
        // stored order.
        EXPECT_EQ(saved->dump(), expected.dump());
        const auto stored = store.repository->get_supplier(saved->at("id").get<std::string>());
        ASSERT_TRUE(stored && *stored);
        EXPECT_EQ((*stored)->name, c.stored.at("name"));
        // Audit lines have the form "<action> supplier <id> <stored name>".
        EXPECT_EQ(audits().back(), c.action + " supplier " + saved->at("id").get<std::string>() + " " +
                                       c.stored.at("name").get<std::string>());
    }
    // Two suppliers come from add and five from the created cases; the update adds none.
    EXPECT_EQ(count("suppliers"), 7);
}

TEST_F(SupplierCommandsTest, ListOrdersByAsciiFoldedNameAndHidesInactiveOnesUnlessAsked) {
    // "3 Hermanos" sorts before letters, "alberto" before "Beatriz" once ASCII case is folded, and
    // "Álvaro" last because "Á" is not folded.
    for (const auto* name : {"Beatriz", "Álvaro", "alberto", "3 Hermanos"}) add({{"name", name}});
    add({{"name", "Inactivo"}, {"active", false}});
    EXPECT_EQ(names_in(*run("supplier_list", {{"includeInactive", false}})),
              (std::vector<std::string>{"3 Hermanos", "alberto", "Beatriz", "Álvaro"}));
    EXPECT_EQ(names_in(*run("supplier_list", {{"includeInactive", true}})),
              (std::vector<std::string>{"3 Hermanos", "alberto", "Beatriz", "Inactivo", "Álvaro"}));
}

TEST_F(SupplierCommandsTest, SetActiveWritesTheFlagEveryTimeAndAuditsWithTheStoredName) {
    const std::string id = add({{"name", "Andina"}, {"phone", "300"}});
    EXPECT_EQ(run("supplier_set_active", {{"id", "nope"}, {"active", false}}),
              Result<Json>(std::unexpected(AppError::validation("El proveedor ya no existe."))));
    // Each advance moves the fake clock by 10, so updated_at shows whether a save wrote the row.
    store.clock->advance(10);
    const auto off = run("supplier_set_active", {{"id", id}, {"active", false}});
    ASSERT_TRUE(off);
    EXPECT_EQ(
        off->dump(),
        R"({"id":")" + id + R"(","name":"Andina","phone":"300","taxId":null,"notes":null,"active":false})");
    store.clock->advance(10);
    ASSERT_TRUE(run("supplier_set_active", {{"id", id}, {"active", false}}));
    // The second deactivation changes nothing, yet it still rewrites the row: 10 + 10 gives 20.
    EXPECT_EQ(store.raw().value("SELECT updated_at - created_at FROM suppliers"), "20");
    ASSERT_TRUE(run("supplier_set_active", {{"id", id}, {"active", true}}));
    // Every set_active call is audited, repeats included, with the stored name.
    EXPECT_EQ(audits(), (std::vector<std::string>{"supplier.created supplier " + id + " Andina",
                                                  "supplier.deactivated supplier " + id + " Andina",
                                                  "supplier.deactivated supplier " + id + " Andina",
                                                  "supplier.activated supplier " + id + " Andina"}));
}

TEST_F(SupplierCommandsTest, ArgumentsThatDoNotDecodeAreRefusedBeforeTheBody) {
    // A missing name, a null id, a null name, a text for the flag and a repeated key are refused.
    // An unknown extra key is accepted, and list and set_active require all of their arguments.
    EXPECT_FALSE(prepare("supplier_save", {{"supplier", {{"phone", "1"}}}}));
    EXPECT_FALSE(prepare("supplier_save", {{"supplier", {{"id", nullptr}, {"name", "A"}}}}));
    EXPECT_FALSE(prepare("supplier_save", {{"supplier", {{"name", nullptr}}}}));
    EXPECT_FALSE(prepare("supplier_save", {{"supplier", {{"name", "A"}, {"active", "true"}}}}));
    EXPECT_FALSE(prepare_text("supplier_save", R"({"supplier":{"name":"A","name":"B"}})"));
    EXPECT_TRUE(prepare_text("supplier_save", R"({"supplier":{"name":"A","extra":[1]}})"));
    EXPECT_FALSE(prepare("supplier_list", Json::object()));
    EXPECT_FALSE(prepare("supplier_set_active", {{"id", "x"}}));
}

}  // namespace
}  // namespace tarvel
