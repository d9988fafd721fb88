#include "infrastructure/sqlite/product_search_index.hpp"

#include "domain/unicode_text.hpp"

namespace tarvel {

namespace {

// The index row of a product carries the product's rowid, so an update or a deletion finds it without a
// scan; the id is stored too, and the searches join on it, never on the rowid.
constexpr std::string_view CREATE_INDEX = R"sql(
CREATE VIRTUAL TABLE product_search USING fts5(product_id UNINDEXED, search_text, tokenize = 'trigram');
CREATE TRIGGER IF NOT EXISTS product_search_after_insert AFTER INSERT ON products BEGIN
    INSERT INTO product_search (rowid, product_id, search_text) VALUES (new.rowid, new.id, new.search_text);
END;
CREATE TRIGGER IF NOT EXISTS product_search_after_delete AFTER DELETE ON products BEGIN
    DELETE FROM product_search WHERE rowid = old.rowid;
END;
CREATE TRIGGER IF NOT EXISTS product_search_after_update AFTER UPDATE OF id, search_text ON products BEGIN
    DELETE FROM product_search WHERE rowid = old.rowid;
    INSERT INTO product_search (rowid, product_id, search_text) VALUES (new.rowid, new.id, new.search_text);
END;
INSERT INTO product_search (rowid, product_id, search_text) SELECT rowid, id, search_text FROM products;
)sql";

// Trigrams need three characters; a shorter needle matches through the plain scan.
constexpr std::size_t TRIGRAM_LENGTH = 3;

}  // namespace

Result<void> ensure_product_search_index(LocalDatabase::Connection& connection) {
    {
        auto present = TRY(connection.prepare(
            "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'product_search'"));
        if (TRY(present.step())) return {};
    }
    auto transaction = TRY(connection.begin());
    TRY_VOID(connection.execute(CREATE_INDEX));
    return transaction.commit();
}

std::optional<std::string> product_search_match(std::string_view folded_text) {
    if (char_count(folded_text) < TRIGRAM_LENGTH) return std::nullopt;
    // One FTS5 string: the whole needle as a phrase, with its double quotes doubled.
    std::string match = "\"";
    for (const char c : folded_text) {
        if (c == '"') match += '"';
        match += c;
    }
    match += '"';
    return match;
}

}  // namespace tarvel
