/*
 * Stores products, their barcodes, categories and tax categories in SQLite, and answers product
 * searches in two ways. search_products and count_products first try the search index together
 * with the products' places kept in search_order_. When that cannot answer, because the needle is
 * too short, a category is set, the index is missing, or the stamps or places decline, they fall
 * back to a scan of products filtered with LIKE and ordered by search_text, id. The total of the
 * last indexed page is kept in last_search_total_, and count_products reuses it while the query
 * and the results stamp still match. Saving a product keeps search_text in step with its name and
 * internal code and soft-deletes the barcodes it no longer has. A constraint failure on a product
 * write becomes the duplicate-code message.
 */
#include "infrastructure/sqlite/sqlite_catalog_repository.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <unordered_map>

#include "domain/log.hpp"
#include "domain/unicode_text.hpp"
#include "infrastructure/sqlite/product_search_index.hpp"
#include "infrastructure/sqlite/product_search_order.hpp"
#include "infrastructure/sqlite/sqlite_error.hpp"

namespace tarvel {

namespace {

// read_product reads these columns by position 0 to 10. The p. alias lets the same list work in
// the joins and the candidate query.
constexpr std::string_view PRODUCT_COLUMNS =
    "p.id, p.sku, p.name, p.unit, p.category_id, p.price, p.cost, p.tax_category_id, p.track_stock, "
    "p.min_stock_milli, p.active";

// ?1 include inactive (1 or 0), ?2 the category or null, ?3 the folded, escaped text, ?4 the same
// followed by "%". The barcode branch is an uncorrelated IN, worked out once per statement (and served
// by a range of the NOCASE index on live codes) rather than probed once per product.
constexpr std::string_view PRODUCT_FILTER =
    "(?1 = 1 OR p.active = 1) "
    "AND (?2 IS NULL OR p.category_id = ?2) "
    "AND (?3 = '' OR p.search_text LIKE '%' || ?3 || '%' ESCAPE '\\' "
    "OR p.id IN (SELECT b.product_id FROM product_barcodes b WHERE b.deleted_at IS NULL "
    "AND b.barcode LIKE ?4 ESCAPE '\\')) ";

// Indexes beyond the schema, for the product pages: the first lets a page walk products in search order
// and test the filter without reading the table rows; the second turns the barcode prefix into an index
// range (LIKE compares ASCII letters without case, hence NOCASE).
constexpr std::string_view SEARCH_INDEXES =
    "CREATE INDEX IF NOT EXISTS idx_products_search_page ON products(search_text, id, active, category_id);"
    "CREATE INDEX IF NOT EXISTS idx_product_barcodes_code_nocase ON product_barcodes(barcode COLLATE NOCASE) "
    "WHERE deleted_at IS NULL;";

// Ids per barcode statement: far below any build's limit on bound parameters, so a catalogue of any
// size is read in a bounded number of statements.
constexpr std::size_t BARCODE_CHUNK = 500;

// The one message shown for any constraint refusal of a product save; see save_failure.
const std::string DUPLICATE_CODE_MESSAGE =
    "Ya existe otro producto con ese código interno o código de barras.";

// Joins the parts with no separator, so each part must bring its own spaces, as in {"SELECT ",
// PRODUCT_COLUMNS, " FROM products p"}.
std::string sql(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (auto part : parts) text += part;
    return text;
}

Result<Product> read_product(const Statement& row) {
    Product product;
    product.id = TRY(row.column_text(0));
    product.sku = TRY(row.column_optional_text(1));
    product.name = TRY(row.column_text(2));
    const std::string unit = TRY(row.column_text(3));
    const auto parsed = unit_from_text(unit);
    // A unit text that does not parse is an internal error, rather than a product with a guessed
    // unit.
    if (!parsed) return std::unexpected(AppError::internal("unidad desconocida: " + unit));
    product.unit = *parsed;
    product.category_id = TRY(row.column_optional_text(4));
    product.price = TRY(row.column_int64(5));
    product.cost = TRY(row.column_int64(6));
    product.tax_category_id = TRY(row.column_text(7));
    product.track_stock = TRY(row.column_bool(8));
    product.min_stock_milli = TRY(row.column_int64(9));
    product.active = TRY(row.column_bool(10));
    return product;
}

Result<std::vector<Product>> read_products(Statement& statement) {
    std::vector<Product> products;
    while (TRY(statement.step())) products.push_back(TRY(read_product(statement)));
    return products;
}

// Fills the live barcodes of the products, oldest row first, reading them in bounded chunks of ids.
Result<void> load_product_barcodes(LocalDatabase::Connection& connection, std::vector<Product>& products) {
    // Returns early on an empty list so that no statement with an empty IN list is built.
    if (products.empty()) return {};
    std::unordered_map<std::string, std::vector<std::string>> codes_by_product;
    // With 1200 products the chunks cover indexes 0-499, 500-999 and 1000-1199, which is three
    // statements.
    for (std::size_t start = 0; start < products.size(); start += BARCODE_CHUNK) {
        const std::size_t end = std::min(products.size(), start + BARCODE_CHUNK);
        std::string text =
            "SELECT product_id, barcode FROM product_barcodes WHERE deleted_at IS NULL AND product_id IN (";
        // One placeholder per id in the chunk; the ids are bound at 1 to chunk size, in the same
        // order.
        for (std::size_t i = start; i < end; ++i) text += i == start ? "?" : ",?";
        text += ") ORDER BY created_at, id";
        auto statement = TRY(connection.prepare(text));
        for (std::size_t i = start; i < end; ++i) {
            TRY_VOID(statement.bind_text(static_cast<int>(i - start + 1), products[i].id));
        }
        while (TRY(statement.step())) {
            std::string product_id = TRY(statement.column_text(0));
            // ORDER BY created_at, id makes each product's list grow oldest code first.
            codes_by_product[std::move(product_id)].push_back(TRY(statement.column_text(1)));
        }
    }
    for (auto& product : products) {
        const auto found = codes_by_product.find(product.id);
        // Each vector is moved out of the map when its product takes it. A product with no live
        // codes gets an empty list, so a stale list never survives.
        product.barcodes =
            found == codes_by_product.end() ? std::vector<std::string>{} : std::move(found->second);
    }
    return {};
}

enum class WithBarcodes { No, Yes };

Result<std::optional<Product>> read_one_product(LocalDatabase& database, std::string_view from_where,
                                                std::string_view argument,
                                                WithBarcodes barcodes = WithBarcodes::Yes) {
    // The query and the barcode load run under one lock on the same connection. Only the first row
    // is used.
    auto connection = database.lock();
    auto statement = TRY(connection.prepare(sql({"SELECT ", PRODUCT_COLUMNS, from_where})));
    TRY_VOID(statement.bind_text(1, argument));
    if (!TRY(statement.step())) return std::optional<Product>{};
    std::vector<Product> found{TRY(read_product(statement))};
    // get_product_without_barcodes passes No here, which skips the second query.
    if (barcodes == WithBarcodes::Yes) TRY_VOID(load_product_barcodes(connection, found));
    return std::optional<Product>(std::move(found.front()));
}

Result<bool> needle_is_common(LocalDatabase::Connection& connection, const std::string& match) {
    auto statement = TRY(connection.prepare(
        "SELECT COUNT(*) FROM (SELECT 1 FROM product_search WHERE product_search MATCH ?1 LIMIT ?2)"));
    TRY_VOID(statement.bind_text(1, match));
    TRY_VOID(statement.bind_int64(2, COMMON_NEEDLE_MATCHES));
    if (!TRY(statement.step())) return std::unexpected(AppError::internal("conteo sin fila"));
    // true exactly when the capped count reaches the limit.
    return TRY(statement.column_int64(0)) >= COMMON_NEEDLE_MATCHES;
}

// The index's query for a needle long enough for trigrams, once the index is known to be there; none
// when the scan must answer.
Result<std::optional<std::string>> usable_match(LocalDatabase::Connection& connection,
                                                std::string_view folded, bool include_inactive) {
    // No match means the needle cannot use the index, and the caller scans.
    std::optional<std::string> match = product_search_match(folded, include_inactive);
    if (!match) return match;
    // A failure to create or check the index is logged and turned into "no match", so the search
    // still answers through the scan.
    if (auto ensured = ensure_product_search_index(connection); !ensured) {
        log_line("índice de búsqueda de productos: " + ensured.error().debug_string());
        return std::optional<std::string>{};
    }
    return match;
}

// A product search's statement over the products, `select_list` over those that pass the filter, then
// `tail`. Within a category a rare needle reads only the products the search index offers (the filter
// still decides), so the rows are the same as the whole scan's; otherwise it walks the products.
Result<Statement> prepare_product_scan(LocalDatabase::Connection& connection, const ProductQuery& query,
                                       std::string_view select_list, std::string_view tail) {
    const std::string folded = normalize_search_text(query.text);
    std::optional<std::string> match;
    // The index narrows candidates only when a category is set. A common needle drops the match,
    // so the plain walk over products runs instead.
    if (query.category_id) {
        match = TRY(usable_match(connection, folded, true));
        if (match && TRY(needle_is_common(connection, *match))) match.reset();
    }
    // With a match, the candidates are the index's rowids joined by UNION with the products that
    // have a live barcode starting with the needle. PRODUCT_FILTER still applies to every
    // candidate. CROSS JOIN keeps SQLite from reordering the join, so the candidates drive the
    // loop.
    auto statement = TRY(connection.prepare(
        match ? sql({"WITH candidates(id) AS (SELECT rowid FROM product_search WHERE product_search MATCH ?7 "
                     "UNION SELECT bp.rowid FROM product_barcodes b JOIN products bp ON bp.id = b.product_id "
                     "WHERE b.deleted_at IS NULL AND b.barcode LIKE ?4 ESCAPE '\\') SELECT ",
                     select_list, " FROM candidates c CROSS JOIN products p ON p.rowid = c.id WHERE ",
                     PRODUCT_FILTER, tail})
              : sql({"SELECT ", select_list, " FROM products p WHERE ", PRODUCT_FILTER, tail})));
    // ?5 and ?6 belong to the caller's tail, and ?7 is bound only when the candidate query is
    // used.
    TRY_VOID(statement.bind_bool(1, query.include_inactive));
    TRY_VOID(statement.bind_optional_text(2, query.category_id));
    // A needle of "50%" is bound as "50\%" for ?3 and "50\%%" for ?4, so the needle's own % is
    // matched literally.
    const std::string pattern = escape_like_pattern(folded);
    TRY_VOID(statement.bind_text(3, pattern));
    TRY_VOID(statement.bind_text(4, pattern + "%"));
    if (match) TRY_VOID(statement.bind_text(7, *match));
    return statement;
}

// The products the search index cannot see: a live barcode begins with the needle while the search
// text does not hold it. ?1 include inactive, ?3 the escaped needle, ?4 the same followed by "%".
constexpr std::string_view BARCODE_ONLY_MATCHES =
    "FROM products p WHERE (?1 = 1 OR p.active = 1) "
    "AND p.id IN (SELECT b.product_id FROM product_barcodes b WHERE b.deleted_at IS NULL "
    "AND b.barcode LIKE ?4 ESCAPE '\\') "
    "AND NOT p.search_text LIKE '%' || ?3 || '%' ESCAPE '\\'";

// A text search the index answers alone: a needle long enough for trigrams and no category (that would
// have to be read from every product found).
struct IndexedText {
    // Folded needle, used for the LIKE patterns and as the key of the cached total.
    std::string folded;
    // The index's MATCH query for the needle.
    std::string match;
    bool include_inactive = false;
};

// None when the scan must answer.
Result<std::optional<IndexedText>> indexed_text(LocalDatabase::Connection& connection,
                                                const ProductQuery& query) {
    // A category makes the index unable to answer alone, so the scan handles it.
    if (query.category_id) return std::optional<IndexedText>{};
    std::string folded = normalize_search_text(query.text);
    auto match = TRY(usable_match(connection, folded, query.include_inactive));
    if (!match) return std::optional<IndexedText>{};
    return std::optional<IndexedText>(
        IndexedText{std::move(folded), std::move(*match), query.include_inactive});
}

// A statement over the index's matches and the barcode-only ones, which are apart, so each product is
// found once: ?1 include inactive, ?2 the index's query, ?3 and ?4 as above.
Result<Statement> prepare_indexed_search(LocalDatabase::Connection& connection, const IndexedText& text,
                                         std::string_view sql_text) {
    // Binds the parameters every indexed statement shares; sql_text must use ?1 to ?4 as
    // BARCODE_ONLY_MATCHES and the MATCH part do.
    auto statement = TRY(connection.prepare(sql_text));
    TRY_VOID(statement.bind_bool(1, text.include_inactive));
    TRY_VOID(statement.bind_text(2, text.match));
    const std::string pattern = escape_like_pattern(text.folded);
    TRY_VOID(statement.bind_text(3, pattern));
    TRY_VOID(statement.bind_text(4, pattern + "%"));
    return statement;
}

// A page found by the index and put in search order by the products' places, read as one snapshot, with
// the total found on the way; none when the index or the places cannot answer, and the scan must.
Result<std::optional<std::vector<Product>>> search_by_index(LocalDatabase::Connection& connection,
                                                            ProductSearchOrder& order,
                                                            std::optional<ProductSearchTotal>& total,
                                                            const ProductQuery& query) {
    using Found = std::optional<std::vector<Product>>;
    const auto text = TRY(indexed_text(connection, query));
    if (!text) return Found{};
    // The transaction keeps the stamps, the rowid list, the row reads and the barcode load on one
    // state of the database.
    auto snapshot = TRY(connection.begin());
    const auto stamps = TRY(product_search_stamps(connection));
    // No stamps, or places that cannot be refreshed for this order stamp, send the query to the
    // scan.
    if (!stamps || !TRY(order.refresh(connection, stamps->order))) return Found{};
    std::vector<std::int64_t> rowids;
    {
        // The index part and the barcode-only part never overlap, so UNION ALL finds each product
        // once, without a deduplication step.
        auto candidates = TRY(prepare_indexed_search(
            connection, *text,
            sql({"SELECT rowid FROM product_search WHERE product_search MATCH ?2 UNION ALL SELECT p.rowid ",
                 BARCODE_ONLY_MATCHES})));
        while (TRY(candidates.step())) rowids.push_back(TRY(candidates.column_int64(0)));
    }
    // Picks the rows for limit and offset from all the rowids, using the products' places; none
    // when they cannot be placed.
    const auto page = page_in_search_order(order, rowids, query.limit, query.offset);
    if (!page) return Found{};

    std::vector<Product> products;
    products.reserve(page->size());
    {
        auto read =
            TRY(connection.prepare(sql({"SELECT ", PRODUCT_COLUMNS, " FROM products p WHERE p.rowid = ?1"})));
        for (const std::int64_t rowid : *page) {
            // Resets the statement before rebinding, because the same statement is run once per
            // rowid.
            TRY_VOID(read.reset());
            TRY_VOID(read.bind_int64(1, rowid));
            // A rowid that no longer reads a row sends the whole query to the scan rather than
            // returning a short page.
            if (!TRY(read.step())) return Found{};
            products.push_back(TRY(read_product(read)));
        }
    }
    TRY_VOID(load_product_barcodes(connection, products));
    TRY_VOID(snapshot.commit());
    // Records the count of every rowid found, not just the page's, together with the key that
    // count_products checks.
    total = ProductSearchTotal{stamps->results, text->folded, text->include_inactive, std::ssize(rowids)};
    return Found(std::move(products));
}

// The total of a text search the index answers, taken from the page just found when nothing the search
// reads has changed since; none when the scan must count.
Result<std::optional<std::int64_t>> count_by_index(LocalDatabase::Connection& connection,
                                                   const std::optional<ProductSearchTotal>& last,
                                                   const ProductQuery& query) {
    const auto text = TRY(indexed_text(connection, query));
    if (!text) return std::optional<std::int64_t>{};
    const auto stamps = TRY(product_search_stamps(connection));
    if (!stamps) return std::optional<std::int64_t>{};
    // The total is reused only for the same folded needle and inactive flag and an unchanged
    // results stamp; for example, after a save that changes the stamp, the count runs again.
    if (last && last->include_inactive == text->include_inactive && last->folded_text == text->folded &&
        last->results_stamp == stamps->results) {
        return std::optional<std::int64_t>(last->total);
    }
    auto statement = TRY(prepare_indexed_search(
        connection, *text,
        sql({"SELECT (SELECT COUNT(*) FROM product_search WHERE product_search MATCH ?2) + (SELECT COUNT(*) ",
             BARCODE_ONLY_MATCHES, ")"})));
    if (!TRY(statement.step())) return std::unexpected(AppError::internal("conteo sin fila"));
    return std::optional<std::int64_t>(TRY(statement.column_int64(0)));
}

// A constraint refusal of a product save, whatever the constraint, is the duplicate-code message; any
// other failure keeps the engine's text.
AppError save_failure(sqlite3* handle, AppError error) {
    // The low byte of a result code is its primary code, so extended codes such as a unique or
    // not-null failure also count as SQLITE_CONSTRAINT.
    if ((sqlite3_errcode(handle) & 0xff) == SQLITE_CONSTRAINT)
        return AppError::validation(DUPLICATE_CODE_MESSAGE);
    return error;
}

Result<void> run_product_write(sqlite3* handle, Statement& statement) {
    // The handle's last error code is read right after the failed run, before any other statement
    // can replace it.
    if (auto ran = statement.run(); !ran)
        return std::unexpected(save_failure(handle, std::move(ran).error()));
    return {};
}

std::string search_text_of(const Product& product) {
    // A product with no internal code is indexed as its name followed by a space, then folded by
    // normalize_search_text.
    return normalize_search_text(product.name + " " + product.sku.value_or(""));
}

Result<std::vector<Category>> read_categories(Statement& statement) {
    std::vector<Category> categories;
    while (TRY(statement.step()))
        categories.push_back(Category{TRY(statement.column_text(0)), TRY(statement.column_text(1))});
    return categories;
}

Result<std::optional<Category>> find_live_category_by_name(LocalDatabase::Connection& connection,
                                                           std::string_view name) {
    auto statement = TRY(connection.prepare(
        "SELECT id, name FROM categories WHERE deleted_at IS NULL AND lower(name) = lower(?1)"));
    TRY_VOID(statement.bind_text(1, name));
    if (!TRY(statement.step())) return std::optional<Category>{};
    return std::optional<Category>(Category{TRY(statement.column_text(0)), TRY(statement.column_text(1))});
}

Result<bool> category_is_live(LocalDatabase::Connection& connection, std::string_view id) {
    auto statement = TRY(connection.prepare("SELECT 1 FROM categories WHERE deleted_at IS NULL AND id = ?1"));
    TRY_VOID(statement.bind_text(1, id));
    // true when a live category with this id exists.
    return statement.step();
}

Result<void> upsert_category(LocalDatabase::Connection& connection, const Category& category,
                             EpochMillis now) {
    // created_at is set only on insert; an update changes just the name and updated_at.
    auto statement = TRY(connection.prepare(
        "INSERT INTO categories (id, business_id, name, created_at, updated_at) "
        "VALUES (?1, (SELECT business_id FROM terminal LIMIT 1), ?2, ?3, ?3) "
        "ON CONFLICT(id) DO UPDATE SET name = excluded.name, updated_at = excluded.updated_at"));
    TRY_VOID(statement.bind_text(1, category.id));
    TRY_VOID(statement.bind_text(2, category.name));
    TRY_VOID(statement.bind_int64(3, now));
    return statement.run();
}

Result<void> upsert_tax_category(LocalDatabase::Connection& connection, const TaxCategory& tax,
                                 EpochMillis now) {
    auto statement = TRY(connection.prepare(
        "INSERT INTO tax_categories (id, business_id, name, rate_bp, created_at, updated_at) "
        "VALUES (?1, (SELECT business_id FROM terminal LIMIT 1), ?2, ?3, ?4, ?4) "
        "ON CONFLICT(id) DO UPDATE SET name = excluded.name, rate_bp = excluded.rate_bp, "
        "updated_at = excluded.updated_at"));
    TRY_VOID(statement.bind_text(1, tax.id));
    TRY_VOID(statement.bind_text(2, tax.name));
    TRY_VOID(statement.bind_int64(3, tax.rate_bp));
    TRY_VOID(statement.bind_int64(4, now));
    return statement.run();
}

}  // namespace

// Puts a backslash before each \, % and _, to pair with ESCAPE '\' in the queries: "10%_off"
// becomes "10\%\_off".
std::string escape_like_pattern(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '\\' || c == '%' || c == '_') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

SqliteCatalogRepository::SqliteCatalogRepository(std::shared_ptr<LocalDatabase> database,
                                                 std::shared_ptr<IdGenerator> ids)
    : database_(std::move(database)), ids_(std::move(ids)) {
    // Creating the extra indexes and the search index only logs a failure; the repository is still
    // built, and searches fall back to the scan.
    auto connection = database_->lock();
    if (auto created = connection.execute(SEARCH_INDEXES); !created) {
        log_line("índices de búsqueda de productos: " + created.error().debug_string());
    }
    if (auto ensured = ensure_product_search_index(connection); !ensured) {
        log_line("índice de búsqueda de productos: " + ensured.error().debug_string());
    }
}

Result<std::vector<Product>> SqliteCatalogRepository::search_products(const ProductQuery& query) {
    auto connection = database_->lock();
    // The index is tried first; an empty result means the scan answers, on the same lock.
    if (auto found = TRY(search_by_index(connection, search_order_, last_search_total_, query)))
        return std::move(*found);
    auto statement = TRY(prepare_product_scan(connection, query, PRODUCT_COLUMNS,
                                              "ORDER BY p.search_text, p.id LIMIT ?5 OFFSET ?6"));
    TRY_VOID(statement.bind_int64(5, query.limit));
    TRY_VOID(statement.bind_int64(6, query.offset));
    auto products = TRY(read_products(statement));
    TRY_VOID(load_product_barcodes(connection, products));
    return products;
}

Result<std::int64_t> SqliteCatalogRepository::count_products(const ProductQuery& query) {
    auto connection = database_->lock();
    // A cached or indexed total is returned as it is; otherwise the scan counts with the same
    // filter.
    if (const auto total = TRY(count_by_index(connection, last_search_total_, query))) return *total;
    // An empty tail means no ORDER BY or LIMIT, since the query counts every matching product.
    auto statement = TRY(prepare_product_scan(connection, query, "COUNT(*)", ""));
    if (!TRY(statement.step())) return std::unexpected(AppError::internal("conteo sin fila"));
    return statement.column_int64(0);
}

Result<std::optional<Product>> SqliteCatalogRepository::get_product(std::string_view id) {
    return read_one_product(*database_, " FROM products p WHERE p.id = ?1", id);
}

Result<std::optional<Product>> SqliteCatalogRepository::get_product_without_barcodes(std::string_view id) {
    return read_one_product(*database_, " FROM products p WHERE p.id = ?1", id, WithBarcodes::No);
}

Result<std::optional<Product>> SqliteCatalogRepository::find_product_by_barcode(std::string_view code) {
    // Looks the code up exactly, not by prefix, among live barcodes only; the first joined row
    // wins.
    return read_one_product(*database_,
                            " FROM products p JOIN product_barcodes b ON b.product_id = p.id "
                            "WHERE b.barcode = ?1 AND b.deleted_at IS NULL",
                            code);
}

Result<std::optional<Product>> SqliteCatalogRepository::find_product_by_sku(std::string_view sku) {
    return read_one_product(*database_, " FROM products p WHERE p.sku = ?1", sku);
}

Result<std::vector<CodeHolder>> SqliteCatalogRepository::find_code_holders(
    const std::optional<std::string>& sku, std::span<const std::string> barcodes) {
    auto connection = database_->lock();
    std::vector<CodeHolder> holders;
    // The barcodes in bounded chunks, the internal code with the first.
    std::size_t start = 0;
    // The do-while runs at least once, so the internal code is checked even with no barcodes. For
    // 1100 barcodes it runs three times, with chunks of 500, 500 and 100.
    do {
        const auto chunk = barcodes.subspan(start, std::min(BARCODE_CHUNK, barcodes.size() - start));
        // Column 0 is 1 for a row that holds the internal code and 0 for a barcode row.
        std::string text = "SELECT 1, p.sku, p.id, p.name FROM products p WHERE p.sku = ?1";
        if (!chunk.empty()) {
            text +=
                " UNION ALL SELECT 0, b.barcode, p.id, p.name FROM product_barcodes b "
                "JOIN products p ON p.id = b.product_id WHERE b.deleted_at IS NULL AND b.barcode IN (";
            for (std::size_t i = 0; i < chunk.size(); ++i) text += i == 0 ? "?" : ",?";
            text += ")";
        }
        auto statement = TRY(connection.prepare(text));
        // From the second chunk on, ?1 is null, and p.sku = NULL matches nothing, so each
        // internal-code holder is reported only once.
        TRY_VOID(statement.bind_optional_text(1, start == 0 ? sku : std::nullopt));
        for (std::size_t i = 0; i < chunk.size(); ++i)
            TRY_VOID(statement.bind_text(static_cast<int>(i + 2), chunk[i]));
        while (TRY(statement.step())) {
            holders.push_back(CodeHolder{TRY(statement.column_bool(0)), TRY(statement.column_text(1)),
                                         TRY(statement.column_text(2)), TRY(statement.column_text(3))});
        }
        start += chunk.size();
    } while (start < barcodes.size());
    return holders;
}

Result<std::vector<std::string>> SqliteCatalogRepository::find_codeless_active_products_named(std::string_view name,
                                                                                             std::int64_t limit) {
    auto connection = database_->lock();
    // Only active products with the exact name, no internal code and no live barcode qualify,
    // ordered by id and capped by ?2.
    auto statement = TRY(connection.prepare(
        "SELECT p.id FROM products p WHERE p.name = ?1 AND p.active = 1 AND p.sku IS NULL AND NOT EXISTS "
        "(SELECT 1 FROM product_barcodes b WHERE b.product_id = p.id AND b.deleted_at IS NULL) "
        "ORDER BY p.id LIMIT ?2"));
    TRY_VOID(statement.bind_text(1, name));
    TRY_VOID(statement.bind_int64(2, limit));
    std::vector<std::string> ids;
    while (TRY(statement.step())) ids.push_back(TRY(statement.column_text(0)));
    return ids;
}

Result<void> SqliteCatalogRepository::save_product(const Product& product, EpochMillis now) {
    auto connection = database_->lock();
    // The raw handle is kept so that save_failure can read the error code of a failed write.
    sqlite3* handle = connection.handle();
    auto transaction = TRY(connection.begin());

    auto upsert = TRY(connection.prepare(
        "INSERT INTO products (id, business_id, sku, name, search_text, unit, category_id, price, cost, "
        "tax_category_id, track_stock, min_stock_milli, active, created_at, updated_at) "
        "VALUES (?1, (SELECT business_id FROM terminal LIMIT 1), ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
        "?12, "
        "?13, ?13) "
        "ON CONFLICT(id) DO UPDATE SET sku = excluded.sku, name = excluded.name, "
        "unit = excluded.unit, category_id = excluded.category_id, "
        "price = excluded.price, cost = excluded.cost, tax_category_id = excluded.tax_category_id, "
        "track_stock = excluded.track_stock, min_stock_milli = excluded.min_stock_milli, "
        "active = excluded.active, updated_at = excluded.updated_at"));
    TRY_VOID(upsert.bind_text(1, product.id));
    TRY_VOID(upsert.bind_optional_text(2, product.sku));
    TRY_VOID(upsert.bind_text(3, product.name));
    const std::string search = search_text_of(product);
    TRY_VOID(upsert.bind_text(4, search));
    TRY_VOID(upsert.bind_text(5, unit_text(product.unit)));
    TRY_VOID(upsert.bind_optional_text(6, product.category_id));
    TRY_VOID(upsert.bind_int64(7, product.price));
    TRY_VOID(upsert.bind_int64(8, product.cost));
    TRY_VOID(upsert.bind_text(9, product.tax_category_id));
    TRY_VOID(upsert.bind_bool(10, product.track_stock));
    TRY_VOID(upsert.bind_int64(11, product.min_stock_milli));
    TRY_VOID(upsert.bind_bool(12, product.active));
    TRY_VOID(upsert.bind_int64(13, now));
    // A constraint failure here, such as an internal code taken by another product, becomes the
    // duplicate-code message.
    TRY_VOID(run_product_write(handle, upsert));
    // Writing the search text makes the search index's trigger rewrite the product's entry, the larger
    // part of an update's cost, so it is written only when it changes.
    auto search_text = TRY(
        connection.prepare("UPDATE products SET search_text = ?2 WHERE id = ?1 AND search_text IS NOT ?2"));
    TRY_VOID(search_text.bind_text(1, product.id));
    TRY_VOID(search_text.bind_text(2, search));
    TRY_VOID(run_product_write(handle, search_text));

    // Reads the live codes before any change, to compare them with the wanted list.
    std::vector<std::string> live;
    {
        auto read = TRY(connection.prepare(
            "SELECT barcode FROM product_barcodes WHERE product_id = ?1 AND deleted_at IS NULL"));
        TRY_VOID(read.bind_text(1, product.id));
        while (TRY(read.step())) live.push_back(TRY(read.column_text(0)));
    }

    // Every removal comes before any insert, so a code moved between positions never meets itself.
    auto remove =
        TRY(connection.prepare("UPDATE product_barcodes SET deleted_at = ?1, updated_at = ?1 "
                               "WHERE product_id = ?2 AND barcode = ?3 AND deleted_at IS NULL"));
    // Codes that are live but no longer wanted get a deletion time; their rows stay in the table.
    for (const auto& code : live) {
        if (std::ranges::find(product.barcodes, code) != product.barcodes.end()) continue;
        TRY_VOID(remove.reset());
        TRY_VOID(remove.bind_int64(1, now));
        TRY_VOID(remove.bind_text(2, product.id));
        TRY_VOID(remove.bind_text(3, code));
        TRY_VOID(remove.run());
    }

    auto insert = TRY(connection.prepare(
        "INSERT INTO product_barcodes (id, business_id, product_id, barcode, created_at, updated_at) "
        "VALUES (?1, (SELECT business_id FROM terminal LIMIT 1), ?2, ?3, ?4, ?4)"));
    // Only wanted codes that are not already live are inserted, each with a new id.
    for (const auto& code : product.barcodes) {
        if (std::ranges::find(live, code) != live.end()) continue;
        TRY_VOID(insert.reset());
        TRY_VOID(insert.bind_text(1, ids_->new_id()));
        TRY_VOID(insert.bind_text(2, product.id));
        TRY_VOID(insert.bind_text(3, code));
        TRY_VOID(insert.bind_int64(4, now));
        TRY_VOID(run_product_write(handle, insert));
    }

    // A failure at commit gets the same mapping as a failure of a single write.
    if (auto committed = transaction.commit(); !committed) {
        return std::unexpected(save_failure(handle, std::move(committed).error()));
    }
    return {};
}

Result<void> SqliteCatalogRepository::set_product_active(std::string_view id, bool active, EpochMillis now) {
    auto connection = database_->lock();
    auto statement =
        TRY(connection.prepare("UPDATE products SET active = ?1, updated_at = ?2 WHERE id = ?3"));
    TRY_VOID(statement.bind_bool(1, active));
    TRY_VOID(statement.bind_int64(2, now));
    TRY_VOID(statement.bind_text(3, id));
    return statement.run();
}

Result<std::vector<Product>> SqliteCatalogRepository::list_all_products() {
    auto connection = database_->lock();
    // Inactive products are included; the order is the same as the search order.
    auto statement = TRY(connection.prepare(
        sql({"SELECT ", PRODUCT_COLUMNS, " FROM products p ORDER BY p.search_text, p.id"})));
    auto products = TRY(read_products(statement));
    TRY_VOID(load_product_barcodes(connection, products));
    return products;
}

Result<std::vector<Category>> SqliteCatalogRepository::list_categories() {
    auto connection = database_->lock();
    // Orders by lower(name) so that the case of a name does not change its place; id breaks ties.
    auto statement = TRY(connection.prepare(
        "SELECT id, name FROM categories WHERE deleted_at IS NULL ORDER BY lower(name), id"));
    return read_categories(statement);
}

Result<std::optional<Category>> SqliteCatalogRepository::find_category_by_name(std::string_view name) {
    auto connection = database_->lock();
    return find_live_category_by_name(connection, name);
}

Result<void> SqliteCatalogRepository::save_category(const Category& category, EpochMillis now) {
    auto connection = database_->lock();
    return upsert_category(connection, category, now);
}

Result<void> SqliteCatalogRepository::delete_category(std::string_view id, EpochMillis now) {
    auto connection = database_->lock();
    auto transaction = TRY(connection.begin());
    {
        // Soft-deletes the category and detaches its products in one transaction, so no product is
        // left pointing at a deleted category.
        auto mark =
            TRY(connection.prepare("UPDATE categories SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2"));
        TRY_VOID(mark.bind_int64(1, now));
        TRY_VOID(mark.bind_text(2, id));
        TRY_VOID(mark.run());
        auto release = TRY(connection.prepare(
            "UPDATE products SET category_id = NULL, updated_at = ?1 WHERE category_id = ?2"));
        TRY_VOID(release.bind_int64(1, now));
        TRY_VOID(release.bind_text(2, id));
        TRY_VOID(release.run());
    }
    return transaction.commit();
}

Result<std::vector<TaxCategory>> SqliteCatalogRepository::list_tax_categories() {
    auto connection = database_->lock();
    auto statement = TRY(connection.prepare(
        "SELECT id, name, rate_bp FROM tax_categories WHERE deleted_at IS NULL ORDER BY rate_bp, name"));
    std::vector<TaxCategory> taxes;
    while (TRY(statement.step())) {
        TaxCategory tax{TRY(statement.column_text(0)), TRY(statement.column_text(1)),
                        TRY(statement.column_int64(2))};
        // A stored rate outside 0 to 10000 stops the whole listing with an internal error.
        if (tax.rate_bp < 0 || tax.rate_bp > 10000) {
            return std::unexpected(AppError::internal("tasa fuera de rango: " + std::to_string(tax.rate_bp)));
        }
        taxes.push_back(std::move(tax));
    }
    return taxes;
}

Result<void> SqliteCatalogRepository::save_tax_category(const TaxCategory& tax_category, EpochMillis now) {
    auto connection = database_->lock();
    return upsert_tax_category(connection, tax_category, now);
}

Result<void> SqliteCatalogRepository::seed_tax_categories(std::span<const TaxCategory> defaults,
                                                          EpochMillis now) {
    auto connection = database_->lock();
    auto transaction = TRY(connection.begin());
    {
        auto any_live =
            TRY(connection.prepare("SELECT 1 FROM tax_categories WHERE deleted_at IS NULL LIMIT 1"));
        // Any live tax category means seeding has already happened, so nothing is written and the
        // call succeeds.
        if (TRY(any_live.step())) return {};
    }
    // Every default is upserted under the same transaction, so a failure partway through commits
    // none of them.
    for (const auto& tax : defaults) TRY_VOID(upsert_tax_category(connection, tax, now));
    return transaction.commit();
}

Result<CategorySaveOutcome> SqliteCatalogRepository::save_category_with_unique_name(const Category& category,
                                                                                    CategorySaveMode mode,
                                                                                    EpochMillis now) {
    auto connection = database_->lock();
    auto transaction = TRY(connection.begin());
    const auto holder = TRY(find_live_category_by_name(connection, category.name));
    // In Create mode any live category with that name blocks the save. In Rename mode only a
    // different id blocks it, so renaming a category to its own name still saves.
    if (holder && (mode == CategorySaveMode::Create || holder->id != category.id)) {
        return CategorySaveOutcome{CategorySaveOutcome::Kind::NameTaken, holder};
    }
    // Renaming a category that is missing or soft-deleted reports Missing instead of recreating
    // it.
    if (mode == CategorySaveMode::Rename && !TRY(category_is_live(connection, category.id))) {
        return CategorySaveOutcome{CategorySaveOutcome::Kind::Missing, std::nullopt};
    }
    TRY_VOID(upsert_category(connection, category, now));
    TRY_VOID(transaction.commit());
    // A default outcome means the category was saved.
    return CategorySaveOutcome{};
}

}  // namespace tarvel
