/*
 * Tests the SQLite catalog repository against a fresh CatalogTestStore: product search and
 * counting, the search index behind them, barcode and code bookkeeping on save, and category and
 * tax reads and writes. Products are written either through the repository (store.add) or directly
 * through a second raw connection, and the results are checked with raw SQL. For search, like_scan
 * is the reference: a plain LIKE query over the tables that search_products and count_products
 * must match in rows, order and total. This holds even after outside writes and after the index
 * tables are emptied, dropped or replaced. The ProductSearch fixture seeds one fixed product set
 * for the search tests.
 */
#include "infrastructure/sqlite/sqlite_catalog_repository.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "domain/unicode_text.hpp"
#include "support/catalog_test_store.hpp"

namespace tarvel {
namespace {

using testing::CatalogTestStore;
using testing::RawDatabase;

// Keeps the repository's result order, so each comparison checks order as well as membership.
std::vector<std::string> names_of(const std::vector<Product>& products) {
    std::vector<std::string> names;
    for (const auto& product : products) names.push_back(product.name);
    return names;
}

// Starts from a default ProductQuery and sets only text, limit and offset, so include_inactive and
// category_id keep their defaults. The limit of 200 lets every fixture search fit on one page.
ProductQuery query_for(std::string text, std::int64_t limit = 200, std::int64_t offset = 0) {
    ProductQuery query;
    query.text = std::move(text);
    query.limit = limit;
    query.offset = offset;
    return query;
}

// Inserts `count` products named "Producto 00001"... straight into the tables, each with the barcode
// "B00001"..., for the tests that need many rows.
void insert_many_products(CatalogTestStore& store, int count) {
    // Every inserted product points at this one tax category of the store, spliced into the SQL as
    // a quoted literal.
    const std::string tax = store.tax_id();
    // Runs two recursive inserts in one exec. The first adds products p00001..., with a
    // search_text already in folded form. The second gives product i the barcode row bi with the
    // code Bi, so product and barcode share the number. Zero-padding to five digits keeps the text
    // order equal to the numeric order; for count 2500 the ids run p00001 to p02500.
    store.raw().exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                     std::to_string(count) +
                     ") INSERT INTO products (id, sku, name, search_text, unit, price, cost, "
                     "tax_category_id, track_stock, "
                     "min_stock_milli, active, created_at, updated_at) SELECT printf('p%05d', i), NULL, "
                     "printf('Producto %05d', i), "
                     "printf('producto %05d', i), 'und', 100, 50, '" +
                     tax +
                     "', 0, 0, 1, 1, 1 FROM n;"
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                     std::to_string(count) +
                     ") INSERT INTO product_barcodes (id, product_id, barcode, created_at, updated_at) "
                     "SELECT printf('b%05d', i), printf('p%05d', i), printf('B%05d', i), 1, 1 FROM n;");
}

// escape_like_pattern must put a backslash before %, _ and backslash itself, matching the ESCAPE
// '\' clause that like_scan uses. For example, 50% becomes 50\% and a_b becomes a\_b.
TEST(EscapeLikePattern, makes_wildcards_and_the_escape_literal) {
    struct Case {
        std::string_view text;
        std::string_view escaped;
    };
    // The empty string stays empty. The three characters backslash, percent, underscore become
    // six, one backslash before each.
    const Case cases[] = {
        {"abc", "abc"},
        {"50%", "50\\%"},
        {"a_b", "a\\_b"},
        {"a\\b", "a\\\\b"},
        // The backslashes added for % and _ are not doubled again.
        {"\\%_", "\\\\\\%\\_"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // Labels any failure with the input text, so the failing case shows in the output.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(escape_like_pattern(c.text), c.escaped);
    }
}

// Each TEST_F builds its own fixture, so the seeded catalogue is made fresh for every test.
class ProductSearch : public ::testing::Test {
  protected:
    ProductSearch() {
        // Drafts a product with the given name and barcodes, sets its internal code (sku) and
        // saves it.
        auto with_sku = [this](std::string name, std::string sku, std::vector<std::string> codes = {}) {
            auto d = store_.draft(std::move(name), std::move(codes));
            d.sku = std::move(sku);
            return store_.add(d);
        };
        // The seed is chosen for edge cases: three spellings of cafe that differ only in accent
        // and case, names with % and _, codes starting with 770 versus 1234770 holding it in the
        // middle, and the upper-case code ABC-9.
        store_.add(store_.draft("Cafe", {"7701"}));
        with_sku("CAFÉ molido", "AB-1");
        store_.add(store_.draft("café"));
        store_.add(store_.draft("Coca Cola 1,5 L", {"7702"}));
        store_.add(store_.draft("Descuento 50%"));
        store_.add(store_.draft("Descuento 500"));
        store_.add(store_.draft("a_b"));
        store_.add(store_.draft("axb"));
        store_.add(store_.draft("Leche", {"1234770"}));
        store_.add(store_.draft("Tornillo", {"ABC-9"}));
        // Pan is saved with barcode 7705, then saved again under the same id with an empty list.
        // This leaves 7705 only as a removed barcode row.
        auto bread = store_.draft("Pan", {"7705"});
        const Product pan = store_.add(bread);
        bread.id = pan.id;
        bread.barcodes = {};
        store_.add(bread);  // its code 7705 is removed
        // Inactive, with barcode 7709: default searches must skip it, while include_inactive must
        // find it.
        auto old = store_.draft("Cafetera vieja", {"7709"});
        old.active = false;
        store_.add(old);
    }

    CatalogTestStore store_;
};

TEST_F(ProductSearch, matches_folded_substrings_and_live_barcode_prefixes) {
    struct Case {
        std::string_view name;
        std::string text;
        std::vector<std::string> found;
    };
    // Expected names follow search order, by folded search_text and then id. In the blank case,
    // a_b sorts before axb because _ (0x5F) is below x, and "descuento 50%" sorts before
    // "descuento 500" because % (0x25) is below 0. For 770, only Cafe (7701) and Coca Cola (7702)
    // match: 1234770 holds 770 in the middle, 7705 was removed and 7709 is inactive.
    const std::vector<Case> cases = {
        {"accents and case fold alike", "café", {"Cafe", "café", "CAFÉ molido"}},
        {"capitals without accent", "CAFE", {"Cafe", "café", "CAFÉ molido"}},
        {"one substring, words in order", "coca cola", {"Coca Cola 1,5 L"}},
        {"words out of order find nothing", "cola coca", {}},
        {"internal code is searchable", "ab-1", {"CAFÉ molido"}},
        {"barcode prefix, not infix, not removed", "770", {"Cafe", "Coca Cola 1,5 L"}},
        {"barcode branch ignores ASCII case", "abc", {"Tornillo"}},
        {"percent is literal", "50%", {"Descuento 50%"}},
        {"underscore is literal", "a_b", {"a_b"}},
        {"removed code finds nothing", "7705", {}},
        {"inactive product left out", "7709", {}},
        {"blanks only match everything active",
         "   ",
         {"a_b", "axb", "Cafe", "café", "CAFÉ molido", "Coca Cola 1,5 L", "Descuento 50%", "Descuento 500",
          "Leche", "Pan", "Tornillo"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto query = query_for(c.text);
        // Searches and counts with the same query. With the limit of 200 the whole match fits on
        // one page, so the count must equal the number of names found.
        const auto found = store_.repository->search_products(query);
        ASSERT_TRUE(found) << found.error().debug_string();
        EXPECT_EQ(names_of(*found), c.found);
        EXPECT_EQ(store_.repository->count_products(query), static_cast<std::int64_t>(c.found.size()));
    }
}

// The rows and total of a search as the LIKE filter alone defines them, read by another connection.
std::pair<std::vector<std::string>, std::int64_t> like_scan(RawDatabase raw, const ProductQuery& query) {
    // Folds the needle the way search_text is stored, then escapes it. A row matches if the folded
    // pattern is empty, if search_text contains it anywhere, or if a live barcode starts with it.
    // The IN subquery counts a product once even when several of its codes match.
    const std::string pattern = escape_like_pattern(normalize_search_text(query.text));
    // Doubles each single quote so the needle can be spliced into a SQL literal; the needle '
    // becomes four quotes.
    const auto quote = [](const std::string& text) {
        std::string quoted = "'";
        for (const char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        return quoted + "'";
    };
    // When include_inactive is set, the active condition becomes 1, so inactive rows pass too.
    // Both the folded pattern and the pattern plus % are quoted, and the barcode branch skips rows
    // with deleted_at set.
    const std::string where = " FROM products p WHERE (" +
                              std::string(query.include_inactive ? "1" : "p.active = 1") + ") AND (" +
                              quote(pattern) + " = '' OR p.search_text LIKE '%' || " + quote(pattern) +
                              " || '%' ESCAPE '\\' OR p.id IN (SELECT b.product_id FROM product_barcodes b "
                              "WHERE b.deleted_at IS NULL "
                              "AND b.barcode LIKE " +
                              quote(pattern + "%") + " ESCAPE '\\'))";
    std::vector<std::string> names;
    // Orders by search_text and then id, the order the repository's pages must reproduce.
    for (const auto& row : raw.rows("SELECT p.name" + where + " ORDER BY p.search_text, p.id"))
        names.push_back(*row[0]);
    // The same WHERE clause with COUNT(*) and no paging gives the total that count_products must
    // return.
    const auto total = std::stoll(*raw.rows("SELECT COUNT(*)" + where)[0][0]);
    return {names, total};
}

// Inserts a product through another connection, as another program would, with the search text given.
void insert_raw_product(RawDatabase raw, const std::string& id, const std::string& search_text) {
    // Takes tax_category_id from an arbitrary existing product, so at least one product must
    // already be stored; otherwise nothing is inserted. The name equals the id, and search_text is
    // stored exactly as given, unfolded, bypassing the repository's folding.
    raw.exec(
        "INSERT INTO products (id, name, search_text, unit, price, cost, tax_category_id, track_stock, "
        "min_stock_milli, active, created_at, updated_at) SELECT '" +
        id + "', '" + id + "', '" + search_text +
        "', 'und', 1, 1, tax_category_id, 0, 0, 1, 1, 1 FROM products LIMIT 1");
}

// The search index answers for the LIKE filter: every needle, long or short, with wildcards, quotes or
// accents, must give the LIKE filter's rows, order and total, also once products change (here or through
// another connection) and once the index is lost or of an older shape, as in an older copy of the file.
TEST_F(ProductSearch, the_search_index_answers_exactly_as_the_like_filter) {
    // Needles cover accents, case, short and one-character needles, LIKE wildcards, escapes, both
    // kinds of quote, barcode prefixes, words out of order, surrounding blanks, and text found
    // nowhere.
    const std::vector<std::string> needles = {
        "café",     "CAFE",  "caf",       "afé m",     "fé",         "e",    "50%",
        "%",        "%%%",   "_",         "a_b",       "a%b",        "\\",   "\\\\x",
        "\"",       "\"a\"", "'",         "770",       "7701",       "1234", "ab-1",
        "AB-",      "1,5 l", "coca cola", "cola coca", "zzz",        "ñ",    "descuento 50",
        "  leche ", "ó",     "ça",        "çaj",       "leche cruda"};
    // Written by another program: ASCII capitals (LIKE ignores their case) and a capital beyond ASCII
    // (LIKE does not); a product found both by its name and by its barcode, counted once.
    insert_raw_product(store_.raw(), "raw-capitals", "LECHE CRUDA");
    // Neither raw row is in the folded form the repository writes. The index must still give what
    // LIKE gives on such text, where ASCII letters match without regard to case but Ç does not.
    insert_raw_product(store_.raw(), "raw-cedilla", "ÇAJA ça");
    // The needle 7701 reaches this product through its name and through its barcode 77015, and
    // reaches Cafe through barcode 7701; each product must be listed and counted once.
    store_.add(store_.draft("Caja 7701x", {"77015"}));
    // For every needle, both with and without inactive products, the repository's names, order and
    // total must equal like_scan's.
    const auto expect_like_scan = [&](std::string_view when) {
        for (const bool include_inactive : {false, true}) {
            for (const auto& needle : needles) {
                SCOPED_TRACE(std::string(when) + ", needle «" + needle + "»" +
                             (include_inactive ? ", all" : ""));
                auto query = query_for(needle);
                query.include_inactive = include_inactive;
                const auto [names, total] = like_scan(store_.raw(), query);
                const auto found = store_.repository->search_products(query);
                ASSERT_TRUE(found) << found.error().debug_string();
                EXPECT_EQ(names_of(*found), names);
                EXPECT_EQ(store_.repository->count_products(query), total);
            }
        }
    };
    expect_like_scan("as saved");

    // Saves a product with barcode 77019, renames it under the same id with no barcodes, then
    // makes it inactive at time 2. This covers a rename, a barcode removal and the active flag in
    // one sequence.
    auto renamed = store_.draft("Café de olla");
    const Product changed = store_.add(store_.draft("Leche entera", {"77019"}));
    renamed.id = changed.id;
    store_.add(renamed);
    ASSERT_TRUE(store_.repository->set_product_active(changed.id, false, 2));
    store_.add(store_.draft("Ñame 50%"));
    // Changes text and flag through the raw connection. The index must reflect writes that did not
    // go through the repository.
    store_.raw().exec(
        "UPDATE products SET search_text = 'aaa cafe 770', active = 0 WHERE id = 'raw-capitals'");
    expect_like_scan("after changes");

    // Without its stamps nothing can be known of the index: it is made again.
    store_.raw().exec(
        "DELETE FROM product_search_stamp; UPDATE products SET search_text = 'zzz cafe' "
        "WHERE id = 'raw-cedilla'");
    expect_like_scan("stamps lost");
    // Searching must leave exactly one stamp row in place again after the rebuild.
    EXPECT_EQ(store_.raw().rows("SELECT count(*) FROM product_search_stamp")[0][0], "1");

    // An older copy of the file: the index of an earlier shape, and products written without it.
    for (const auto& trigger :
         store_.raw().column("SELECT name FROM sqlite_schema WHERE name LIKE 'product_search_after%'"))
        store_.raw().exec("DROP TRIGGER " + trigger);
    // Replaces the index with an fts5 trigram table whose indexed column is search_text rather
    // than the folded column read elsewhere, filled from the current products.
    store_.raw().exec(
        "DROP TABLE product_search; DROP TABLE product_search_stamp; "
        "CREATE VIRTUAL TABLE product_search USING fts5(product_id UNINDEXED, search_text, "
        "tokenize = 'trigram'); "
        "INSERT INTO product_search (rowid, product_id, search_text) SELECT rowid, id, search_text "
        "FROM products;");
    // Written after the replacement table was filled, so that table lacks it; the search must
    // still find it.
    insert_raw_product(store_.raw(), "raw-later", "cafe crudo");
    expect_like_scan("rebuilt");
    EXPECT_EQ(store_.raw().rows("PRAGMA user_version")[0][0], "10");
}

// The total of a search follows what changed after its page was read, whoever wrote it.
TEST_F(ProductSearch, a_count_after_a_change_counts_the_change) {
    // Changes accumulate across cases. For needle 770 the total starts at 2 (Cafe, Coca Cola),
    // then goes to 1 (Coca Cola inactive), 0 (7701 removed), 1 (Leche gains 77077), and 2
    // (Tornillo's text becomes x770).
    const std::pair<std::string_view, std::string> changes[] = {
        {"a product made inactive", "UPDATE products SET active = 0 WHERE name = 'Coca Cola 1,5 L'"},
        {"a barcode removed", "UPDATE product_barcodes SET deleted_at = 5 WHERE barcode = '7701'"},
        {"a barcode added",
         "INSERT INTO product_barcodes (id, product_id, barcode, created_at, updated_at) "
         "SELECT 'b-new', id, '77077', 1, 1 FROM products WHERE name = 'Leche'"},
        {"a product renamed", "UPDATE products SET search_text = 'x770' WHERE name = 'Tornillo'"},
    };
    const auto query = query_for("770");
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // A search runs before each change, so any state it leaves behind must not decide the
        // later count.
        ASSERT_TRUE(store_.repository->search_products(query));
        store_.raw().exec(change);
        EXPECT_EQ(store_.repository->count_products(query), like_scan(store_.raw(), query).second);
    }
}

// A needle held by thousands of products: the page is the LIKE filter's slice in search order, with
// SQLite's rules for a negative limit (no bound) or offset (none), and the total its whole count.
TEST_F(ProductSearch, a_common_needle_pages_as_the_like_filter_does) {
    // Adds 2500 products on top of the fixture's seed, all holding "producto" in their search
    // text.
    insert_many_products(store_, 2500);
    // Renamed after the order was first read, so that the page must see the new order.
    const auto rename_one = [&] {
        // Puts p02000 ahead of p00001 in search order. This runs after each needle's slices, so
        // every later needle's pages must reflect the new order.
        store_.raw().exec("UPDATE products SET search_text = 'producto 00000 primero' WHERE id = 'p02000'");
    };
    // Pairs are limit and offset. Limit -1 at offset 2400 takes every remaining row, offset -5
    // acts as 0, offset 2490 leaves the last rows, and offset 100000 gives an empty page.
    const std::pair<std::int64_t, std::int64_t> slices[] = {{30, 1200}, {50, 0},     {-1, 2400},
                                                            {10, -5},   {200, 2490}, {5, 100000}};
    for (const std::string needle : {"producto", "producto 01", "b000", "oducto 0"}) {
        for (const auto& [limit, offset] : slices) {
            SCOPED_TRACE(needle + " " + std::to_string(limit) + "/" + std::to_string(offset));
            const auto query = query_for(needle, limit, offset);
            // like_scan ignores limit and offset, so this gives the full ordered list and total
            // that each page is cut from.
            const auto [names, total] = like_scan(store_.raw(), query_for(needle, 0));
            const auto found = store_.repository->search_products(query);
            ASSERT_TRUE(found) << found.error().debug_string();
            // Offsets are clamped into the list and a negative limit reads to the end, mirroring
            // SQLite's rules. For example, limit 10 at offset -5 expects names 0 to 9.
            const auto from = names.begin() + std::clamp<std::int64_t>(offset, 0, std::ssize(names));
            const auto to =
                limit < 0 ? names.end() : from + std::min<std::int64_t>(limit, names.end() - from);
            EXPECT_EQ(names_of(*found), std::vector<std::string>(from, to));
            EXPECT_EQ(store_.repository->count_products(query), total);
        }
        rename_one();
    }
}

// caf matches three active products and one inactive one. The total ignores paging, and an offset
// of INT64_MAX must give an empty page rather than an error.
TEST_F(ProductSearch, pages_by_limit_and_offset_while_the_count_stays_whole) {
    struct Case {
        std::string_view name;
        bool include_inactive;
        std::int64_t limit;
        std::int64_t offset;
        std::vector<std::string> found;
        std::int64_t total;
    };
    const Case cases[] = {
        {"first page", false, 2, 0, {"Cafe", "café"}, 3},
        {"second page", false, 2, 2, {"CAFÉ molido"}, 3},
        {"offset past the last match", false, 2, 50, {}, 3},
        {"largest offset", false, 2, INT64_MAX, {}, 3},
        {"inactive included", true, 10, 0, {"Cafe", "café", "CAFÉ molido", "Cafetera vieja"}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto query = query_for("caf", c.limit, c.offset);
        query.include_inactive = c.include_inactive;
        const auto found = store_.repository->search_products(query);
        ASSERT_TRUE(found) << found.error().debug_string();
        EXPECT_EQ(names_of(*found), c.found);
        EXPECT_EQ(store_.repository->count_products(query), c.total);
    }
}

// Puts two products in category cat-1, one of them holding barcode 7708.
TEST_F(ProductSearch, filters_by_category) {
    ASSERT_TRUE(store_.repository->save_category({"cat-1", "Bebidas"}, 1));
    auto d = store_.draft("Jugo");
    d.category_id = "cat-1";
    store_.add(d);
    auto with_code = store_.draft("Jugo de mora", {"7708"});
    with_code.category_id = "cat-1";
    store_.add(with_code);
    struct Case {
        std::string category;
        std::string text;
        std::vector<std::string> expected;
    };
    // Text 770 yields only Jugo de mora, although Cafe and Coca Cola also match 770, so the
    // category filter binds the barcode branch too. An unknown category gives an empty result.
    for (const auto& [category, text, expected] : std::vector<Case>{{"cat-1", "", {"Jugo", "Jugo de mora"}},
                                                                    {"cat-1", "jugo d", {"Jugo de mora"}},
                                                                    {"cat-1", "770", {"Jugo de mora"}},
                                                                    {"cat-1", "caf", {}},
                                                                    {"cat-none", "", {}}}) {
        SCOPED_TRACE(category + " «" + text + "»");
        auto query = query_for(text);
        query.category_id = category;
        EXPECT_EQ(names_of(store_.repository->search_products(query).value()), expected);
        EXPECT_EQ(store_.repository->count_products(query), static_cast<std::int64_t>(expected.size()));
    }
}

// search_text is the folded name, then a space and the lower-cased internal code when there is
// one; Café Ñandú with AB-1 gives "cafe nandu ab-1".
TEST(SqliteCatalogRepository, stores_the_folded_search_text_with_or_without_internal_code) {
    CatalogTestStore store;
    auto d = store.draft("Café Ñandú");
    d.sku = "AB-1";
    const auto with_code = store.add(d);
    const auto without_code = store.add(store.draft("Café Ñandú"));
    auto raw = store.raw();
    EXPECT_EQ(raw.value("SELECT search_text FROM products WHERE id = '" + with_code.id + "'"),
              "cafe nandu ab-1");
    EXPECT_EQ(raw.value("SELECT search_text FROM products WHERE id = '" + without_code.id + "'"),
              "cafe nandu");
}

TEST(SqliteCatalogRepository, the_search_index_holds_the_search_text_after_every_kind_of_save) {
    CatalogTestStore store;
    auto d = store.draft("Café Ñandú");
    d.sku = "AB-1";
    // Keeps the stored id in the draft, so every later add updates this product instead of making
    // a new one.
    d.id = store.add(d).id;
    struct Step {
        std::string_view name;
        std::function<void(ProductDraft&)> change;
        std::string_view search_text;
    };
    // Steps change the same draft one after another, so each expected text builds on the previous
    // changes.
    const Step steps[] = {
        {"same text, new price", [](ProductDraft& p) { p.price += 1; }, "cafe nandu ab-1"},
        {"new internal code", [](ProductDraft& p) { p.sku = "AB-2"; }, "cafe nandu ab-2"},
        {"new name", [](ProductDraft& p) { p.name = "Té"; }, "te ab-2"},
        {"no internal code", [](ProductDraft& p) { p.sku.reset(); }, "te"},
        {"saved again unchanged", [](ProductDraft&) {}, "te"},
    };
    auto raw = store.raw();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(d);
        store.add(d);
        // After each save the index holds exactly one row, and its folded column matches the
        // product's stored search_text.
        EXPECT_EQ(raw.column("SELECT folded FROM product_search"),
                  std::vector<std::string>{std::string(step.search_text)});
        EXPECT_EQ(raw.value("SELECT search_text FROM products"), step.search_text);
    }
    // After the rename, the term nandu must no longer match in the index; the old text left
    // nothing behind.
    EXPECT_EQ(raw.value("SELECT count(*) FROM product_search WHERE product_search MATCH '\"nandu\"'"), "0");
}

TEST(SqliteCatalogRepository, single_reads_are_exact_and_find_inactive_products) {
    CatalogTestStore store;
    auto d = store.draft("Tuerca", {"ABC-1"});
    d.sku = "AB-1";
    d.active = false;
    const auto stored = store.add(d);
    auto& repository = *store.repository;

    // Lookups by id, internal code and barcode all return the inactive product. The internal code
    // and barcode must match exactly in case, and an id with a leading space is not trimmed.
    EXPECT_EQ(repository.get_product(stored.id).value(), stored);
    EXPECT_FALSE(repository.get_product(stored.id).value()->active);
    EXPECT_EQ(repository.find_product_by_sku("AB-1").value(), stored);
    EXPECT_EQ(repository.find_product_by_sku("ab-1").value(), std::nullopt);
    EXPECT_EQ(repository.find_product_by_barcode("ABC-1").value(), stored);
    EXPECT_EQ(repository.find_product_by_barcode("abc-1").value(), std::nullopt);
    EXPECT_EQ(repository.get_product(" " + stored.id).value(), std::nullopt);

    const std::vector<std::string> codes = {"abc-1", "ABC-1", "AB-1", "none"};
    // The sku AB-1 gives a holder flagged true, and the barcode ABC-1 gives one flagged false. The
    // codes abc-1, AB-1 (an internal code, not a barcode) and none match no barcode row.
    EXPECT_EQ(repository.find_code_holders("AB-1", codes).value(),
              (std::vector<CodeHolder>{{true, "AB-1", stored.id, "Tuerca"},
                                       {false, "ABC-1", stored.id, "Tuerca"}}));
    // A sku differing only in case finds nothing, and an empty code list adds nothing.
    EXPECT_EQ(repository.find_code_holders("ab-1", {}).value(), std::vector<CodeHolder>{});
    // Without a sku, only barcode holders are returned.
    EXPECT_EQ(repository.find_code_holders(std::nullopt, codes).value(),
              (std::vector<CodeHolder>{{false, "ABC-1", stored.id, "Tuerca"}}));
}

TEST(SqliteCatalogRepository, saving_changes_only_the_barcode_rows_that_differ) {
    CatalogTestStore store;
    auto d = store.draft("Leche", {"A1", "B2", "C3"});
    const auto stored = store.add(d);
    d.id = stored.id;
    auto raw = store.raw();
    // Each row's timestamps and deletion mark are joined into one string, so any rewrite of a row
    // changes the column.
    const std::string rows =
        "SELECT id || ':' || barcode || ':' || created_at || ':' || updated_at || ':' || "
        "ifnull(deleted_at, '-') FROM product_barcodes ORDER BY id";
    const auto before = raw.column(rows);

    // The clock moves before each save, so a row touched by it would carry a new time.
    store.clock->advance(1000);
    store.add(d);
    EXPECT_EQ(raw.column(rows), before) << "an unchanged list touches no row";

    store.clock->advance(1000);
    // The removal time the deleted row should carry; B2 is dropped from the list at this save.
    const EpochMillis removal = store.clock->now_ms();
    d.barcodes = {"A1", "C3"};
    store.add(d);
    EXPECT_EQ(
        raw.column("SELECT barcode FROM product_barcodes WHERE deleted_at = " + std::to_string(removal)),
        std::vector<std::string>{"B2"});
    EXPECT_EQ(store.repository->find_product_by_barcode("B2").value(), std::nullopt);

    store.clock->advance(1000);
    d.barcodes = {"B2", "A1", "C3"};
    const auto again = store.add(d);
    // A code given again gets a new row, listed after the codes that stayed.
    EXPECT_EQ(again.barcodes, (std::vector<std::string>{"A1", "C3", "B2"}));
    // The removed B2 row stays marked deleted and a new live row is added, leaving two rows for
    // B2.
    EXPECT_EQ(raw.value("SELECT count(*) FROM product_barcodes WHERE barcode = 'B2'"), "2");
}

TEST(SqliteCatalogRepository, a_constraint_refusal_leaves_the_product_as_it_was) {
    struct Case {
        std::string_view name;
        std::optional<std::string> sku;
        std::vector<std::string> barcodes;
    };
    const Case cases[] = {
        {"barcode held live by another product", std::nullopt, {"NEW-1", "HELD"}},
        {"internal code held by another product", "SKU-A", {"NEW-1"}},
        {"the same code twice in one list", std::nullopt, {"NEW-1", "NEW-1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh store, so one refusal cannot affect the next case.
        CatalogTestStore store;
        auto a = store.draft("A", {"HELD"});
        a.sku = "SKU-A";
        store.add(a);
        const Product b = store.add(store.draft("B", {"B-1"}));
        auto raw = store.raw();
        // Joins product names with updated_at and barcodes with deleted_at, so any partial write
        // by the refused save would change the string.
        const std::string snapshot =
            "SELECT group_concat(x, '|') FROM (SELECT p.name || p.updated_at AS x FROM products p "
            "UNION ALL SELECT barcode || ifnull(deleted_at, '-') FROM product_barcodes)";
        const auto before = raw.value(snapshot);

        Product changed = b;
        changed.name = "B cambiado";
        changed.sku = c.sku;
        changed.barcodes = c.barcodes;
        store.clock->advance(1000);
        // Calls save_product directly so that the failure can be inspected.
        const auto saved = store.repository->save_product(changed, store.clock->now_ms());
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(),
                  AppError::validation("Ya existe otro producto con ese código interno o código de barras."));
        // The refused save must leave every product and barcode row as it was, including B's name
        // and A's live HELD code.
        EXPECT_EQ(raw.value(snapshot), before);
        EXPECT_EQ(store.repository->find_product_by_barcode("HELD").value()->name, "A");
    }
}

TEST(SqliteCatalogRepository, lists_a_catalogue_larger_than_the_default_parameter_limit) {
    CatalogTestStore store;
    // 33,000 rows exceed the 32,766-parameter limit set below.
    constexpr int count = 33'000;
    insert_many_products(store, count);
    {
        // Debian's build allows far more bound parameters than SQLite's default; hold it to the default.
        auto connection = store.database->lock();
        // The lock lives only in this block, so it is released before the repository uses the
        // database.
        sqlite3_limit(connection.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, 32'766);
    }
    const auto all = store.repository->list_all_products();
    ASSERT_TRUE(all) << all.error().debug_string();
    ASSERT_EQ(all->size(), static_cast<std::size_t>(count));
    // Products list in id order here, so index i holds barcode B(i+1); index 32,766 must hold
    // B32767.
    for (const std::size_t i :
         {std::size_t{0}, std::size_t{499}, std::size_t{500}, std::size_t{32'766}, all->size() - 1}) {
        SCOPED_TRACE(i);
        char code[16];
        std::snprintf(code, sizeof code, "B%05zu", i + 1);
        EXPECT_EQ((*all)[i].barcodes, std::vector<std::string>{code});
    }
}

// Codes B00000 to B01199 are 1200 values against the 999-parameter limit. The only stored one,
// B01100, lies past the first 999, so it must be found beyond them.
TEST(SqliteCatalogRepository, finds_the_holders_of_more_codes_than_one_statement_takes) {
    CatalogTestStore store;
    auto d = store.draft("Tuerca", {"B01100"});
    d.sku = "AB-1";
    const auto stored = store.add(d);
    {
        // The smallest default limit SQLite builds have had.
        auto connection = store.database->lock();
        // Limit on bound parameters for this connection, held inside the block like the lock.
        sqlite3_limit(connection.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, 999);
    }
    std::vector<std::string> codes;
    for (int i = 0; i < 1200; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "B%05d", i);
        codes.push_back(code);
    }
    EXPECT_EQ(store.repository->find_code_holders("AB-1", codes).value(),
              (std::vector<CodeHolder>{{true, "AB-1", stored.id, "Tuerca"},
                                       {false, "B01100", stored.id, "Tuerca"}}));
}

TEST(SqliteCatalogRepository, an_empty_catalogue_lists_nothing) {
    CatalogTestStore store;
    EXPECT_EQ(store.repository->list_all_products().value(), std::vector<Product>{});
}

TEST(SqliteCatalogRepository, a_row_that_cannot_be_read_fails_every_read_of_it) {
    CatalogTestStore store;
    const auto stored = store.add(store.draft("Arroz", {"777"}));
    store.raw().exec("PRAGMA ignore_check_constraints = 1; UPDATE products SET unit = 'UND'");
    auto& repository = *store.repository;
    const auto is_internal = [](const auto& read) {
        return !read && read.error().kind() == AppError::Kind::Internal;
    };
    EXPECT_TRUE(is_internal(repository.get_product(stored.id)));
    EXPECT_TRUE(is_internal(repository.find_product_by_barcode("777")));
    EXPECT_TRUE(is_internal(repository.search_products(query_for("arr"))));
    EXPECT_TRUE(is_internal(repository.list_all_products()));
}

TEST(SqliteCatalogRepository, set_product_active_writes_the_flag_and_time_and_ignores_unknown_ids) {
    CatalogTestStore store;
    const auto stored = store.add(store.draft("Arroz"));
    ASSERT_TRUE(store.repository->set_product_active(stored.id, false, 5));
    // An unknown id succeeds and changes nothing, so only the one product row reads 0:5.
    ASSERT_TRUE(store.repository->set_product_active("no-such-id", false, 6));
    EXPECT_EQ(store.raw().column("SELECT active || ':' || updated_at FROM products"),
              std::vector<std::string>{"0:5"});
}

TEST(SqliteCatalogRepository, lists_categories_by_ascii_folded_name_and_finds_them_so) {
    CatalogTestStore store;
    auto& repository = *store.repository;
    for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{
             {"c1", "zumo"}, {"c2", "Árbol"}, {"c3", "Bebidas"}, {"c4", "agua"}, {"c5", "ñame"}}) {
        ASSERT_TRUE(repository.save_category({id, name}, 1));
    }
    ASSERT_TRUE(repository.delete_category("c5", 2));
    const auto categories = repository.list_categories().value();
    std::vector<std::string> names;
    for (const auto& category : categories) names.push_back(category.name);
    // Sorting folds only ASCII case, so Árbol, starting with a non-ASCII byte, comes after zumo.
    // The deleted ñame is left out.
    EXPECT_EQ(names, (std::vector<std::string>{"agua", "Bebidas", "zumo", "Árbol"}));
    EXPECT_EQ(repository.find_category_by_name("BEBIDAS").value(), (Category{"c3", "Bebidas"}));
    // Lookup ignores ASCII case only, so a lower-case accented first letter does not match Árbol.
    EXPECT_EQ(repository.find_category_by_name("árbol").value(), std::nullopt);
    EXPECT_EQ(repository.find_category_by_name("ñame").value(), std::nullopt)
        << "deleted categories are not found";
}

// d has no id set, so the second add makes a separate inactive product in the same category.
TEST(SqliteCatalogRepository, deleting_a_category_releases_all_its_products) {
    CatalogTestStore store;
    ASSERT_TRUE(store.repository->save_category({"cat-1", "Bebidas"}, 1));
    auto d = store.draft("Jugo");
    d.category_id = "cat-1";
    store.add(d);
    d.name = "Gaseosa";
    d.active = false;
    store.add(d);
    ASSERT_TRUE(store.repository->delete_category("cat-1", 99));
    auto raw = store.raw();
    // Both products, active and inactive, lose their category and get updated_at 99 from the
    // delete.
    EXPECT_EQ(raw.column("SELECT ifnull(category_id, '-') || ':' || updated_at FROM products"),
              (std::vector<std::string>{"-:99", "-:99"}));
    // The category row is soft-deleted, with deleted_at and updated_at both set to the delete's
    // time.
    EXPECT_EQ(raw.value("SELECT deleted_at || ':' || updated_at FROM categories"), "99:99");
}

TEST(SqliteCatalogRepository, a_stored_tax_rate_out_of_range_fails_the_list) {
    CatalogTestStore store;
    // Writes a rate_bp of 10001 past the CHECK, so listing must fail with an Internal error naming
    // the rate.
    store.raw().exec(
        "PRAGMA ignore_check_constraints = 1; INSERT INTO tax_categories (id, name, rate_bp, "
        "created_at, updated_at) VALUES ('t', 'Rara', 10001, 1, 1)");
    EXPECT_EQ(store.repository->list_tax_categories().error(),
              AppError::internal("tasa fuera de rango: 10001"));
}

TEST(SqliteCatalogRepository, seeding_adds_nothing_to_a_table_with_a_live_tax_category) {
    CatalogTestStore store;
    // With a live category already present, seeding changes nothing, and the list shows only that
    // category.
    ASSERT_TRUE(store.repository->save_tax_category({"own", "Propio", 300}, 1));
    ASSERT_TRUE(store.repository->seed_tax_categories(std::vector<TaxCategory>{{"x", "Sin impuesto", 0}}, 2));
    EXPECT_EQ(store.repository->list_tax_categories().value(),
              (std::vector<TaxCategory>{{"own", "Propio", 300}}));
}

}  // namespace
}  // namespace tarvel
