// A restore brings in a copy's rows under the program's own table definitions: copies edited by other
// tools (constraints, columns, options and tables of their own) restore to files that the program's
// sales, product saves and searches work on, and copies whose rows cannot live under the program's
// definitions are refused without changing anything.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <span>

#include "fakes/fake_id_generator.hpp"
#include "infrastructure/sqlite/sqlite_cash_repository.hpp"
#include "infrastructure/sqlite/sqlite_catalog_repository.hpp"
#include "infrastructure/sqlite/sqlite_local_backup_store.hpp"
#include "infrastructure/sqlite/sqlite_sale_repository.hpp"
#include "infrastructure/sqlite/sqlite_user_repository.hpp"
#include "infrastructure/sqlite_test_database.hpp"
#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

using testing::RawDatabase;
using Rows = std::vector<std::vector<std::optional<std::string>>>;

// 2024-03-10 12:00:00 UTC.
constexpr EpochMillis NOON = 1'710'072'000'000;
// Each restore within a loop passes `now += HOUR`, so every restore is stamped one hour after the
// one before it.
constexpr EpochMillis HOUR = 3'600'000;
// The exact text of the validation error a refused copy must return; tests compare it by equality,
// so a changed message must be changed here too.
constexpr std::string_view INVALID_FILE = "El archivo seleccionado no es una base de TARVEL NOVA válida.";
// Expected on a local till when the copy's only active administrators hold an empty password hash.
constexpr std::string_view ADMINISTRATORS_THROUGH_THE_WEB =
    "La copia no tiene un administrador que pueda ingresar en este equipo: sus administradores ingresan por "
    "la web. Configura este equipo con la web antes de restaurarla.";
// Expected on a local till when the copy has no active user with the 'admin' role, including when
// it has no users at all.
constexpr std::string_view NO_ACTIVE_ADMINISTRATOR =
    "La copia no tiene ningún administrador activo: nadie podría administrar este equipo después de "
    "restaurarla.";
// A password hash in argon2id form; the cases below write it or '' to give a user a password or
// none.
constexpr const char* ANA_PASSWORD_HASH = "$argon2id$v=19$m=19456,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2hoYXNo";

// Only the folder's direct entries, by file name. Comparing the sets taken before and after a
// refused restore shows that no staged file or marker was left next to the live one.
std::set<std::string> entries_of(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Every table, index, trigger and view with its definition.
Rows schema_of(const std::filesystem::path& folder) {
    // Ordered by type and name so two schemas compare equal however their objects were created;
    // the `sql` text is compared too, so definitions must match word for word.
    RawDatabase db(folder);
    return db.rows("SELECT type, name, sql FROM sqlite_schema ORDER BY type, name");
}

// The rows these tests follow, by the program's columns only (row ids included where the copy keeps them).
Rows content_of(const std::filesystem::path& folder) {
    RawDatabase db(folder);
    Rows all;
    for (const char* query : {"SELECT id, username FROM users ORDER BY id",
                              "SELECT id, name, price, search_text FROM products ORDER BY id",
                              "SELECT rowid, id, receipt_no, total, user_id FROM sales ORDER BY id",
                              "SELECT rowid, id, sale_id, line_no, total FROM sale_lines ORDER BY id",
                              // A counter at 0 is as good as none.
                              "SELECT name, seq FROM sqlite_sequence WHERE seq > 0 ORDER BY name"}) {
        const Rows rows = db.rows(query);
        // Each query's own text goes in as a one-field row ahead of its results, so a comparison
        // shows which table differs, and an empty table still leaves its heading.
        all.push_back({query});
        all.insert(all.end(), rows.begin(), rows.end());
    }
    return all;
}

void replace_once(std::string& text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    // A fatal failure here returns from this helper only, with the text left unedited; the caller
    // carries on.
    ASSERT_NE(at, std::string::npos) << from << " in " << text;
    text.replace(at, from.size(), to);
}

// Adds to a table's definition after its last column or constraint.
void add_at_end(std::string& definition, std::string_view added) {
    // Inserts just before the last ')'. For example, "CREATE TABLE t (a, b)" with ", c" becomes
    // "CREATE TABLE t (a, b, c)". A definition with no ')' makes rfind answer npos, and insert
    // throws.
    definition.insert(definition.rfind(')'), added);
}

// Rebuilds a table as one does with the sqlite3 shell: a new table under the edited definition, the rows
// copied by the columns both have (`added_column` given `added_value`), the old table dropped and the new
// one renamed to its name.
void rebuild(RawDatabase& db, const std::string& table, const std::function<void(std::string&)>& edit,
             const std::string& added_column = "", const std::string& added_value = "") {
    // The CREATE TABLE text exactly as SQLite stores it, which the edit below works on.
    std::string definition =
        db.value("SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = '" + table + "'");
    // The new table needs a name of its own while the old one still holds the table's name and
    // rows.
    replace_once(definition, "CREATE TABLE " + table, "CREATE TABLE rebuilt");
    edit(definition);
    std::string columns;
    // The old table's columns in order, joined by ", "; `added_column` and `added_value` are
    // appended as they are, so they must start with ", " themselves.
    for (const auto& column : db.column("SELECT name FROM pragma_table_info('" + table + "')"))
        columns += (columns.empty() ? "" : ", ") + column;
    // With the legacy behaviour, the rename below does not rewrite other schema objects that name
    // the table, which by then has been dropped.
    db.exec("PRAGMA legacy_alter_table = ON");
    db.exec(definition);
    // `added_value` is a constant expression, so every copied row gets the same value in the added
    // column.
    db.exec("INSERT INTO rebuilt (" + columns + added_column + ") SELECT " + columns + added_value +
            " FROM " + table);
    // The drop must come first: only then is the name free for the rename.
    db.exec("DROP TABLE " + table);
    db.exec("ALTER TABLE rebuilt RENAME TO " + table);
}

// For a definition no sale can live under: "quick_check" refuses a copy whose rows break its own.
void without_sales(RawDatabase& db) {
    // Children first, then sales. Once sales are empty, a definition that rejects every sale row
    // still gives a copy that passes edited_copy's quick_check.
    db.exec("DELETE FROM sale_payments; DELETE FROM sale_lines; DELETE FROM sales");
}

// A copy of the program's database edited with SQL, as with the sqlite3 shell.
struct EditedCopy {
    // Used as the scope trace and as the copy's folder name under `sources`, so each name may be
    // used only once per test.
    std::string_view name;
    // Runs on the copied file before any restore; it must leave it passing quick_check.
    std::function<void(RawDatabase&)> edit;
};

// The fixture builds a live till with one administrator (id 1), one terminal row, two products, an
// open cash session and two sales, which become receipts 1 and 2. It backs this up into
// sources/original.db, and every case edits a fresh copy of that file. `database`, `store` and
// `mode` are shared: restart rebuilds the first two from the current `mode`.
class RestoreProgramDefinitionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SqliteUserRepository users(database);
        User ana;
        ana.id = 1;
        ana.username = ana.display_name = "ana";
        ana.role = Role::Admin;  // a copy to restore needs an administrator and the terminal's row
        ana.password_hash = ANA_PASSWORD_HASH;  // who signs in on a till without the web API or the cloud
        ASSERT_TRUE(users.save_user(ana));
        // Exactly one terminal row, 'T1'; the "no terminal row" and "two terminal rows" cases
        // delete it or add a second.
        ASSERT_TRUE(database->lock().execute(
            "INSERT INTO terminal (terminal_id, created_at, updated_at) VALUES ('T1', 1, 1)"));
        // Both products below refer to this category by its id, 'iva'.
        ASSERT_TRUE(catalog().save_tax_category({"iva", "IVA", 1900}, NOON));
        ASSERT_TRUE(catalog().save_product(product("p-1", "Arroz blanco"), NOON));
        ASSERT_TRUE(catalog().save_product(product("p-2", "Café molido"), NOON));
        // The single cash_sessions row that the cases on opening float, movements and closing act
        // on.
        ASSERT_TRUE(SqliteCashRepository(database, ids).open_cash_session("T1", 1, 0, NOON));
        sell("p-1", 1);
        // This sale carries user_id 2; the two sales thus have different user ids, which the
        // "unique user" rebuild later relies on.
        sell("p-2", 2);
        // The store chooses the backup's file name and returns it in `name`.
        const auto copy = store->create_backup(NOON);
        ASSERT_TRUE(copy) << copy.error().debug_string();
        // Taken before the user insert below, so the copy never sees user 7.
        std::filesystem::copy_file(dir / "backups" / copy->name, sources / "original.db");
        // A user made and deleted: the copy's counter stays above the ids its rows hold.
        auto connection = database->lock();
        // Two statements in one call: an insert, then a delete of the same row.
        ASSERT_TRUE(
            connection.execute("INSERT INTO users (id, username, display_name, role, password_hash) VALUES "
                               "(7, 'ido', 'Ido', 'cashier', '');"
                               "DELETE FROM users WHERE id = 7"));
    }

    // Built anew on each call, so it always uses the handle that the latest restart opened.
    SqliteCatalogRepository catalog() { return SqliteCatalogRepository(database, ids); }

    // Every product costs 1000 and tracks stock; only the id and name vary.
    static Product product(std::string id, std::string name) {
        Product made;
        made.id = std::move(id);
        made.name = std::move(name);
        made.price = 1000;
        made.tax_category_id = "iva";
        made.track_stock = true;
        return made;
    }

    // Always one line and one cash payment of 1000, timed at NOON. The result is checked with
    // EXPECT and still returned, so callers can assert on it or read its number.
    Result<Sale> sell(const std::string& product_id, std::int64_t user_id) {
        NewSale sale;
        sale.terminal_id = "T1";
        sale.series = "A";
        sale.user_id = user_id;
        sale.gross = sale.total = sale.paid = 1000;
        sale.created_at = NOON;
        SaleLine line;
        line.line_no = 1;
        line.product_id = product_id;
        line.name = "Producto";
        line.quantity_milli = 1000;
        line.unit_price = line.gross = line.total = line.tax_base = 1000;
        sale.lines.push_back(line);
        sale.payments.push_back(SalePayment{PaymentMethod::Cash, 1000, 1000, 0, std::nullopt});
        auto sold = SqliteSaleRepository(database, ids).complete_sale(sale);
        EXPECT_TRUE(sold) << sold.error().debug_string();
        return sold;
    }

    // The program's copy of the database as set up, as "pos.db" of a new folder of `sources`.
    std::filesystem::path copy_into(const std::string& name) {
        // copy_file throws if pos.db already exists, which is another reason each name can be used
        // only once.
        std::filesystem::create_directories(sources / name);
        std::filesystem::copy_file(sources / "original.db", sources / name / "pos.db");
        return sources / name;
    }

    // Such a copy edited, as whole as SQLite finds it.
    std::filesystem::path edited_copy(const EditedCopy& edited) {
        const auto folder = copy_into(std::string(edited.name));
        RawDatabase db(folder);
        edited.edit(db);
        // An ok here means any refusal comes from the program's own checks and not from a damaged
        // file.
        EXPECT_EQ(db.value("PRAGMA quick_check"), "ok");
        return folder;
    }

    // Each copy refused as not the program's, leaving nothing behind and the live file as it was, open
    // and selling.
    void expect_each_refused(std::span<const EditedCopy> cases) {
        // Taken once, before all cases. Each refusal must therefore leave the live folder exactly
        // as it was at the start, and none of these cases may restore.
        const Rows before = content_of(dir.path());
        const auto entries = entries_of(dir.path());
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const auto edited = edited_copy(c);
            // The same time serves every case because none of them is expected to restore.
            const auto restored = store->restore_backup((edited / "pos.db").string(), NOON + HOUR);
            ASSERT_FALSE(restored);
            EXPECT_EQ(restored.error(), AppError::validation(std::string(INVALID_FILE)))
                << restored.error().debug_string();
            // The live folder's listing is compared as a set of names; an extra staged or marker
            // file makes this fail.
            EXPECT_EQ(entries_of(dir.path()), entries) << "nothing staged is left, no marker";
            EXPECT_EQ(content_of(dir.path()), before);
        }
        // Runs once, after all cases, through the same handle that was open before them.
        EXPECT_TRUE(sell("p-2", 1)) << "the live file is still open and whole";
    }

    void restart() {
        // The fixture lets go of its handle before reopening the same folder; the store is rebuilt
        // next, so nothing later reaches the old handle through the fixture.
        database.reset();
        database = testing::open_or_fail(dir.path());
        // Built with the current `mode`, so a test must set `mode` before it calls restart.
        store = std::make_unique<SqliteLocalBackupStore>(dir / "backups", database, mode);
    }

    // Members are built in declaration order: `dir` must exist before `database` opens it, and
    // `database` and `mode` before `store` uses them.
    TempDir dir;
    // Holds the original copy and one edited folder per case, apart from the live folder.
    TempDir sources;
    std::shared_ptr<FakeIdGenerator> ids = std::make_shared<FakeIdGenerator>();
    std::shared_ptr<LocalDatabase> database = testing::open_or_fail(dir.path());
    CloudMode mode = CloudMode::LocalOnly;  // the till's, which the store is built with
    std::unique_ptr<SqliteLocalBackupStore> store =
        std::make_unique<SqliteLocalBackupStore>(dir / "backups", database, mode);
};

TEST_F(RestoreProgramDefinitionsTest, ACopyWithDefinitionsOfItsOwnIsRestoredWithTheProgramsAndItsRows) {
    // What the program makes of its own copy: the definitions every edited copy must come back with.
    const auto plain = copy_into("plain");
    EpochMillis now = NOON;
    // `now += HOUR` increments first, so this restore is stamped NOON + HOUR and each later one an
    // hour on.
    ASSERT_TRUE(store->restore_backup((plain / "pos.db").string(), now += HOUR));
    restart();
    const Rows program_schema = schema_of(dir.path());

    const EditedCopy cases[] = {
        {"a CHECK of its own on sales, written into the schema",
         [](RawDatabase& db) {
             without_sales(db);
             // The CHECK is written only into the stored text; no row is checked against it, which
             // is why sales are emptied first.
             db.exec("PRAGMA writable_schema = ON");
             db.exec(
                 "UPDATE sqlite_schema SET sql = substr(sql, 1, length(sql) - 1) || ', CHECK (total < 0))' "
                 "WHERE name = 'sales'");
             db.exec("PRAGMA writable_schema = OFF");
         }},
        {"sales rebuilt with a unique user",
         [](RawDatabase& db) {
             // The copy's two sales have user ids 1 and 2, so copying the rows into the UNIQUE
             // column succeeds and the table keeps them.
             rebuild(db, "sales", [](std::string& sql) {
                 replace_once(sql, "user_id INTEGER NOT NULL", "user_id INTEGER NOT NULL UNIQUE");
             });
         }},
        {"sales rebuilt with a stored generated column that is never filled",
         [](RawDatabase& db) {
             without_sales(db);
             rebuild(db, "sales", [](std::string& sql) {
                 // NULL can never satisfy NOT NULL, so the rebuilt table can hold no row at all.
                 add_at_end(sql, ", g INTEGER GENERATED ALWAYS AS (NULL) STORED NOT NULL");
             });
         }},
        {"sale_lines rebuilt with a required column of its own",
         [](RawDatabase& db) {
             // `added_column` and `added_value` fill the new required column with 'x' for each
             // copied line.
             rebuild(
                 db, "sale_lines", [](std::string& sql) { add_at_end(sql, ", extra TEXT NOT NULL"); },
                 ", extra", ", 'x'");
         }},
        {"products rebuilt without row ids",
         [](RawDatabase& db) { rebuild(db, "products", [](std::string& sql) { sql += " WITHOUT ROWID"; }); }},
        {"a table of its own",
         [](RawDatabase& db) {
             // The program's schema has no such table, so a restore that matches `program_schema`
             // must leave it out.
             db.exec("CREATE TABLE notas_propias (id INTEGER PRIMARY KEY, texto TEXT NOT NULL)");
             db.exec("INSERT INTO notas_propias (texto) VALUES ('guardar')");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto edited = edited_copy(c);
        // Read from the edited copy before the restore; the live file must hold exactly these rows
        // afterwards.
        const Rows copied = content_of(edited);

        const auto restored = store->restore_backup((edited / "pos.db").string(), now += HOUR);
        ASSERT_TRUE(restored) << restored.error().debug_string();
        restart();
        // Whatever the copy's own definitions were, the restored file has the program's.
        EXPECT_EQ(schema_of(dir.path()), program_schema);
        EXPECT_EQ(content_of(dir.path()), copied);

        // The program works on it: a sale (by the user who has one already), a product saved, a search by
        // three characters.
        EXPECT_TRUE(sell("p-1", 1));
        // `now` rises every round, so each round saves a product with an id of its own.
        const auto saved = catalog().save_product(product("p-" + std::to_string(now), "Cafetera roja"), now);
        EXPECT_TRUE(saved) << saved.error().debug_string();
        const auto found = catalog().search_products(ProductQuery{.text = "caf", .limit = 10});
        ASSERT_TRUE(found) << found.error().debug_string();
        std::vector<std::string> names;
        for (const auto& product : *found) names.push_back(product.name);
        // Exactly two names: the product saved in the previous round must be gone, replaced by
        // this round's restore. "caf" also matches "Café molido", accent and all.
        EXPECT_EQ(names, (std::vector<std::string>{"Café molido", "Cafetera roja"}));
    }
}

TEST_F(RestoreProgramDefinitionsTest, ACopyWhoseRowsCannotLiveUnderTheProgramsDefinitionsIsRefused) {
    const EditedCopy cases[] = {
        {"a product without a name",
         [](RawDatabase& db) {
             // NOT NULL is dropped first so that SQLite itself accepts the NULL name set next.
             rebuild(db, "products",
                     [](std::string& sql) { replace_once(sql, "name TEXT NOT NULL", "name TEXT"); });
             db.exec("UPDATE products SET name = NULL WHERE id = 'p-2'");
         }},
        {"a user name twice",
         [](RawDatabase& db) {
             rebuild(db, "users", [](std::string& sql) {
                 // With UNIQUE COLLATE NOCASE removed, 'ANA' goes in next to 'ana'; under the
                 // program's definition the two names clash.
                 replace_once(sql, "username TEXT NOT NULL UNIQUE COLLATE NOCASE", "username TEXT NOT NULL");
             });
             db.exec(
                 "INSERT INTO users (username, display_name, role, password_hash) VALUES ('ANA', 'Ana', "
                 "'admin', '')");
         }},
        {"a receipt number twice",
         [](RawDatabase& db) {
             // With the unique index gone, both sales can be set to number 1.
             db.exec("DROP INDEX idx_sales_receipt");
             db.exec("UPDATE sales SET number = 1");
         }},
        {"a sale of no amount",
         [](RawDatabase& db) {
             // Removing the CHECK lets a total of 0 be stored.
             rebuild(db, "sales", [](std::string& sql) { replace_once(sql, "CHECK (total > 0)", ""); });
             db.exec("UPDATE sales SET total = 0");
         }},
        {"a user id that is text",
         [](RawDatabase& db) {
             rebuild(db, "users", [](std::string& sql) {
                 // The copy holds only ana, so setting every id to 'uno' gives no duplicate key.
                 replace_once(sql, "id INTEGER PRIMARY KEY AUTOINCREMENT", "id TEXT PRIMARY KEY");
             });
             db.exec("UPDATE users SET id = 'uno'");
         }},
        // The tables are not STRICT: without a look at the values, these came in and broke every sale list.
        {"a sale total that is a word", [](RawDatabase& db) { db.exec("UPDATE sales SET total = 'mucho'"); }},
        {"a sale total with a fraction", [](RawDatabase& db) { db.exec("UPDATE sales SET total = 1000.5"); }},
        {"a line quantity that is bytes",
         [](RawDatabase& db) { db.exec("UPDATE sale_lines SET quantity_milli = x'01'"); }},
        {"a closing time that is a word, where no time is allowed too",
         [](RawDatabase& db) { db.exec("UPDATE cash_sessions SET closed_at = 'ayer'"); }},
    };
    // Every edit above keeps the copy passing quick_check, so each refusal must come from the
    // program's checks.
    expect_each_refused(cases);
}

// Copies that pass every definition of the program's and yet leave the till failing: no terminal to count
// receipts under, figures beyond what the program ever writes, texts outside a fixed set, a closed drawer
// without its closing figures.
TEST_F(RestoreProgramDefinitionsTest, ACopyTheTillCouldNotRunOnIsRefusedAndTheTillSellsOn) {
    // The largest signed 64-bit integer.
    const std::string largest = "9223372036854775807";
    // Inserts one movement for each cash session; there is only one, so the fixed id 'mov-1' never
    // repeats.
    const auto add_movement = [](std::string kind, std::string amount) {
        return "INSERT INTO cash_movements (id, session_id, kind, amount, reason, user_id, created_at, "
               "updated_at) SELECT 'mov-1', id, '" +
               kind + "', " + amount + ", 'cambio', 1, 1, 1 FROM cash_sessions";
    };
    // The customer is inserted first so that the credit entry has a customer to refer to.
    const auto add_credit = [](std::string kind) {
        return "INSERT INTO customers (id, name, active, created_at, updated_at) VALUES ('c-1', 'Ana', 1, 1, "
               "1);"
               "INSERT INTO credit_entries (id, customer_id, kind, amount, user_id, created_at, updated_at) "
               "VALUES ('e-1', 'c-1', '" +
               kind + "', 500, 1, 1, 1)";
    };
    // Two rows with equal quantities, so that the sum can overflow when neither value does: 2 ×
    // 5000000000000000000 exceeds the largest 64-bit integer.
    const auto add_stock = [](std::string kind, std::string quantity) {
        return "INSERT INTO stock_movements (id, product_id, kind, quantity_milli, created_at, updated_at) "
               "VALUES ('s-1', 'p-1', '" +
               kind + "', " + quantity + ", 1, 1), ('s-2', 'p-1', '" + kind + "', " + quantity + ", 1, 1)";
    };
    // Sets every closing figure and ends in ';', so a case can append a statement that clears just
    // one of them.
    const std::string closed =
        "UPDATE cash_sessions SET closed_at = 2, closed_by = 1, expected_cash = 0, "
        "counted_cash = 0, difference = 0;";
    struct Case {
        std::string_view name;
        std::string edit;
    };
    // Each edit is applied as plain SQL to a fresh copy of the original.
    const Case cases[] = {
        {"no terminal row", "DELETE FROM terminal"},
        {"two terminal rows",
         "INSERT INTO terminal (terminal_id, created_at, updated_at) VALUES ('T2', 1, 1)"},
        {"a receipt counter at the largest number", "UPDATE receipt_counters SET last_number = " + largest},
        {"a receipt number at the largest number",
         "UPDATE sales SET number = " + largest + " WHERE number = 2"},
        {"an opening float beyond any amount", "UPDATE cash_sessions SET opening_float = " + largest},
        {"a cash movement beyond any amount", add_movement("in", largest)},
        {"a cash payment beyond any amount",
         "UPDATE sale_payments SET amount = " + largest + ", tendered = " + largest},
        {"a price beyond any amount", "UPDATE products SET price = 1000000000 WHERE id = 'p-2'"},
        {"a sale line quantity beyond any quantity", "UPDATE sale_lines SET quantity_milli = 999999999001"},
        {"a movement kind 'bono'", add_movement("bono", "100")},
        {"a payment method 'bitcoin'", "UPDATE sale_payments SET method = 'bitcoin'"},
        {"a payment method in capitals", "UPDATE sale_payments SET method = 'CASH'"},
        {"a unit 'zz'", "UPDATE sale_lines SET unit = 'zz'"},
        {"a credit kind 'regalo'", add_credit("regalo")},
        {"a stock kind 'magia'", add_stock("magia", "-1000")},
        {"stock movements whose sum overflows", add_stock("adjustment", "5000000000000000000")},
        {"a closed drawer without who closed it", closed + "UPDATE cash_sessions SET closed_by = NULL"},
        {"a closed drawer without its expected cash",
         closed + "UPDATE cash_sessions SET expected_cash = NULL"},
    };
    std::vector<EditedCopy> edited;
    // Each lambda holds a reference into `cases`, which outlives the call below that runs them.
    for (const auto& c : cases) edited.push_back({c.name, [&c](RawDatabase& db) { db.exec(c.edit); }});
    expect_each_refused(edited);
}

// A till with a web API or a cloud database signs its administrators in from there, so a copy made where
// only cashiers worked, or whose administrators hold no password here as web users' rows do, is its own.
// A local till signs in only the users it holds, by their passwords: it needs an active administrator with
// one in the copy, or nobody could sign in after the restore, nor undo it; a copy without any active
// administrator is told so, one whose administrators sign in through the web, that. The terminal's row
// is needed alike, and its lack is told first.
TEST_F(RestoreProgramDefinitionsTest,
       ACopyNoAdministratorCouldSignInOnIsRestoredOnlyWhereTheySignInElsewhere) {
    // Each case starts from a copy whose only user is ana, an active administrator with a
    // password.
    const std::string cashiers_only = "UPDATE users SET role = 'cashier'";
    const std::string inactive_administrator = "UPDATE users SET active = 0";
    const std::string no_users = "DELETE FROM users";
    const std::string without_passwords = "UPDATE users SET password_hash = ''";
    const std::string add_user =
        "INSERT INTO users (username, display_name, role, password_hash, active) VALUES ";
    const std::string hash = "'" + std::string(ANA_PASSWORD_HASH) + "'";
    const std::string no_terminal = "DELETE FROM terminal";
    const std::string two_terminals =
        "INSERT INTO terminal (terminal_id, created_at, updated_at) VALUES ('T2', 1, 1)";
    // Left empty: a case with no refusal text must restore.
    const std::optional<std::string_view> RESTORED;
    struct Case {
        std::string_view name;
        std::string edit;
        CloudMode mode;
        // The exact validation text expected; when empty, the restore must succeed and the till
        // must sell on it.
        std::optional<std::string_view> refusal;
    };
    // Under WebApi or CloudDatabase, a lack of local administrators is accepted; a missing or
    // doubled terminal row is refused under every mode.
    const Case cases[] = {
        {"cashiers only, local", cashiers_only, CloudMode::LocalOnly, NO_ACTIVE_ADMINISTRATOR},
        {"cashiers only, web api", cashiers_only, CloudMode::WebApi, RESTORED},
        {"cashiers only, cloud database", cashiers_only, CloudMode::CloudDatabase, RESTORED},
        {"an inactive administrator, local", inactive_administrator, CloudMode::LocalOnly,
         NO_ACTIVE_ADMINISTRATOR},
        {"an inactive administrator, web api", inactive_administrator, CloudMode::WebApi, RESTORED},
        {"no users, local", no_users, CloudMode::LocalOnly, NO_ACTIVE_ADMINISTRATOR},
        {"no users, cloud database", no_users, CloudMode::CloudDatabase, RESTORED},
        {"a super administrator alone, who cannot sign in at the till, local",
         "UPDATE users SET role = 'super_admin'", CloudMode::LocalOnly, NO_ACTIVE_ADMINISTRATOR},
        {"no active administrator among others, local",
         add_user + "('root', 'Root', 'super_admin', " + hash + ", 1), ('caja', 'Caja', 'cashier', " + hash +
             ", 1);" + inactive_administrator + " WHERE role IN ('admin', 'super_admin')",
         CloudMode::LocalOnly, NO_ACTIVE_ADMINISTRATOR},
        // A web-API till's copy: its administrators' rows were written by their sign-ins through the web.
        {"administrators without a password, local", without_passwords, CloudMode::LocalOnly,
         ADMINISTRATORS_THROUGH_THE_WEB},
        {"administrators without a password, web api", without_passwords, CloudMode::WebApi, RESTORED},
        {"administrators without a password, cloud database", without_passwords, CloudMode::CloudDatabase,
         RESTORED},
        {"an administrator without a password beside a cashier and an inactive administrator with one, local",
         without_passwords + ";" + add_user + "('caja', 'Caja', 'cashier', " + hash +
             ", 1), ('vieja', 'Vieja', "
             "'admin', " +
             hash + ", 0)",
         CloudMode::LocalOnly, ADMINISTRATORS_THROUGH_THE_WEB},
        {"an administrator with a password beside web administrators, local",
         add_user + "('web', 'Web', 'admin', '', 1)", CloudMode::LocalOnly, RESTORED},
        {"no terminal row and administrators without a password, local",
         no_terminal + ";" + without_passwords, CloudMode::LocalOnly, INVALID_FILE},
        {"no terminal row, web api", no_terminal, CloudMode::WebApi, INVALID_FILE},
        {"no terminal row, cloud database", no_terminal, CloudMode::CloudDatabase, INVALID_FILE},
        {"two terminal rows, web api", two_terminals, CloudMode::WebApi, INVALID_FILE},
        {"two terminal rows, cloud database", two_terminals, CloudMode::CloudDatabase, INVALID_FILE},
    };
    EpochMillis now = NOON;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The store is built with the mode, so `mode` is set first and restart then rebuilds the
        // store with it.
        mode = c.mode;
        restart();
        const auto edited = edited_copy({c.name, [&c](RawDatabase& db) { db.exec(c.edit); }});
        const Rows copied = content_of(edited);
        // Taken for each case, because an earlier case may have restored and changed the live
        // file.
        const Rows before = content_of(dir.path());
        const auto entries = entries_of(dir.path());

        // Each case restores at a later time than the one before.
        const auto restored = store->restore_backup((edited / "pos.db").string(), now += HOUR);
        if (c.refusal) {
            ASSERT_FALSE(restored);
            EXPECT_EQ(restored.error(), AppError::validation(std::string(*c.refusal)))
                << restored.error().debug_string();
            EXPECT_EQ(entries_of(dir.path()), entries) << "nothing staged is left, no marker";
            EXPECT_EQ(content_of(dir.path()), before);
            continue;
        }
        ASSERT_TRUE(restored) << restored.error().debug_string();
        restart();
        EXPECT_EQ(content_of(dir.path()), copied);
        // After a restore, the sale goes through the reopened handle on the restored file.
        EXPECT_TRUE(sell("p-1", 1)) << "the till sells on the restored file";
    }
}

// The bounds are the program's own: what it may write comes in, and the till sells on from it.
TEST_F(RestoreProgramDefinitionsTest, ACopyAtTheProgramsBoundsIsRestoredAndSellsOn) {
    // Each figure sits at what the program may write: the price 999999999 is one below the refused
    // 1000000000, and the super administrator is inactive and has no password.
    const auto edited =
        edited_copy({"figures at their bounds", [](RawDatabase& db) {
                         db.exec(
                             "UPDATE products SET price = 999999999, min_stock_milli = "
                             "999999999000 WHERE id = 'p-2';"
                             "UPDATE sales SET number = number + 9223372036854775803;"
                             "UPDATE receipt_counters SET last_number = 9223372036854775805;"
                             "INSERT INTO users (username, display_name, role, password_hash, "
                             "active) VALUES ('root', 'Root', 'super_admin', '', 0);"
                             "INSERT INTO stock_movements (id, product_id, kind, quantity_milli, "
                             "created_at, updated_at) VALUES ('s-1', 'p-1', 'adjustment', "
                             "-999999999000, 1, 1);"
                             "INSERT INTO cash_movements (id, session_id, kind, amount, reason, "
                             "user_id, created_at, updated_at) SELECT 'mov-1', id, 'out', "
                             "999999999, 'cambio', 1, 1, 1 FROM cash_sessions");
                     }});
    // Restored under the fixture's default LocalOnly mode; ana, with a password, is still the
    // active administrator.
    const auto restored = store->restore_backup((edited / "pos.db").string(), NOON + HOUR);
    ASSERT_TRUE(restored) << restored.error().debug_string();
    restart();
    const auto sold = sell("p-1", 1);
    ASSERT_TRUE(sold);
    // The next receipt is one above the counter, 9223372036854775806, one below the largest 64-bit
    // integer.
    EXPECT_EQ(sold->number, 9223372036854775806);
}

TEST_F(RestoreProgramDefinitionsTest, WholeNumbersTheCopyKeepsAsTextOrRealComeInAsNumbers) {
    const auto edited = edited_copy({"sales rebuilt with a real total and a text gross", [](RawDatabase& db) {
                                         rebuild(db, "sales", [](std::string& sql) {
                                             // With REAL affinity, the copied totals are stored as
                                             // 1000.0; with TEXT affinity, gross is stored as
                                             // '1000'.
                                             replace_once(sql, "total INTEGER NOT NULL CHECK", "total REAL NOT NULL CHECK");
                                             replace_once(sql, "gross INTEGER", "gross TEXT");
                                         });
                                     }});
    // Checks that the edit really stored these types before the restore, so the assertion after it
    // shows a conversion.
    ASSERT_EQ(RawDatabase(edited).column("SELECT DISTINCT typeof(total) || ' ' || typeof(gross) FROM sales"),
              std::vector<std::string>{"real text"});

    const auto restored = store->restore_backup((edited / "pos.db").string(), NOON + HOUR);
    ASSERT_TRUE(restored) << restored.error().debug_string();
    restart();
    // Both columns must come back as integers with the same value, 1000.
    EXPECT_EQ(RawDatabase(dir.path()).column("SELECT DISTINCT typeof(total) || ' ' || typeof(gross) || ' ' || "
                                             "total || ' ' || gross FROM sales"),
              std::vector<std::string>{"integer integer 1000 1000"});
    const auto listed = SqliteSaleRepository(database, ids).list_sales(std::nullopt, 10);
    ASSERT_TRUE(listed) << listed.error().debug_string();
    // The copy holds the fixture's two sales and nothing more.
    ASSERT_EQ(listed->size(), 2u);
    for (const auto& sale : *listed) EXPECT_EQ(sale.total, 1000);
}

TEST_F(RestoreProgramDefinitionsTest, ACopyWhoseReceiptCounterLagsItsReceiptsSellsOnAfterItsHighest) {
    struct Case {
        std::string_view name;
        // Case one: the copy holds receipts 1 to 40, and the live file sells 41 and 42. Case two
        // then needs a highest above 42, hence 60.
        std::int64_t highest;  // above what the live file has counted before each restore
        std::string_view counter_edit;
    };
    const Case cases[] = {
        {"a counter left at 10", 40, "UPDATE receipt_counters SET last_number = 10"},
        {"no counter at all", 60, "DELETE FROM receipt_counters"},
    };
    // Runs through both cases in turn; each restore is an hour after the last.
    EpochMillis now = NOON;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The recursive query yields k = 3 to `highest`. Each row copies sale number 1 with k as
        // its number, 'A-' plus k padded to six digits as its receipt, and its times moved k on.
        const auto edited = edited_copy({c.name, [&c](RawDatabase& db) {
                                             // Receipts 3 to `highest` of the copy, made from its first one.
                                             db.exec(
                                                 "WITH RECURSIVE n(k) AS (SELECT 3 UNION ALL SELECT k + 1 FROM n "
                                                 "WHERE k < " + std::to_string(c.highest) + ") "
                                                 "INSERT INTO sales (id, business_id, terminal_id, cash_session_id, "
                                                 "series, number, receipt_no, user_id, gross, discount_total, "
                                                 "tax_total, total, paid, change_given, created_at, updated_at) "
                                                 "SELECT 'copia-' || k, business_id, terminal_id, cash_session_id, "
                                                 "series, k, printf('A-%06d', k), user_id, gross, discount_total, "
                                                 "tax_total, total, paid, change_given, created_at + k, "
                                                 "updated_at + k FROM n, (SELECT * FROM sales WHERE number = 1)");
                                             // The counter is left behind the highest receipt or
                                             // removed entirely; the restore must still resume
                                             // after the highest receipt.
                                             db.exec(std::string(c.counter_edit));
                                         }});
        const auto restored = store->restore_backup((edited / "pos.db").string(), now += HOUR);
        ASSERT_TRUE(restored) << restored.error().debug_string();
        restart();

        // The next two sales continue from the copy's highest receipt, whatever its counter says.
        for (const std::int64_t expected : {c.highest + 1, c.highest + 2}) {
            const auto sold = sell("p-1", 1);
            ASSERT_TRUE(sold);
            EXPECT_EQ(sold->number, expected);
            // Right only for two-digit numbers: 41 gives "A-000041", which matches printf('%06d')
            // in the copy.
            EXPECT_EQ(sold->receipt_no, "A-0000" + std::to_string(expected));
        }
    }
}

}  // namespace
}  // namespace tarvel
