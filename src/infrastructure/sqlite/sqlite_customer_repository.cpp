/*
 * Stores customers and their credit ledger in SQLite. Each public method takes the database lock
 * for its whole call and passes the locked connection to the file-local helpers, so several
 * helpers can run inside one transaction without locking again. A customer's balance is the sum of
 * that customer's amounts in credit_entries. Payments are stored as negative amounts, so each
 * recorded payment lowers the balance. The two methods that check before writing
 * (record_credit_payment and save_customer_with_unique_document) open a transaction first and do
 * the check inside it.
 */
#include "infrastructure/sqlite/sqlite_customer_repository.hpp"

#include <initializer_list>
#include <string>

namespace tarvel {

namespace {

// The order of these columns fixes the indexes read_customer reads, and list_customers appends the
// balance after them as column 7.
constexpr std::string_view CUSTOMER_COLUMNS =
    "c.id, c.name, c.document, c.phone, c.credit_limit, c.notes, c.active";

// COALESCE makes a customer with no entries read as 0 instead of NULL, and an aggregate with no
// GROUP BY always yields exactly one row.
constexpr std::string_view BALANCE_SQL =
    "SELECT COALESCE(SUM(amount), 0) FROM credit_entries WHERE customer_id = ?1";

// Joins the pieces in order, so constant column lists can be spliced into SQL text.
std::string sql(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const auto part : parts) text += part;
    return text;
}

// Expects a row laid out as CUSTOMER_COLUMNS, and any column that fails to read fails the whole
// customer.
Result<Customer> read_customer(const Statement& row) {
    Customer customer;
    customer.id = TRY(row.column_text(0));
    customer.name = TRY(row.column_text(1));
    customer.document = TRY(row.column_optional_text(2));
    customer.phone = TRY(row.column_optional_text(3));
    customer.credit_limit = TRY(row.column_optional_int64(4));
    customer.notes = TRY(row.column_optional_text(5));
    customer.active = TRY(row.column_bool(6));
    return customer;
}

// The where text must use ?1 as its only parameter. Only the first row is read, and the result is
// empty when nothing matches.
Result<std::optional<Customer>> read_one_customer(LocalDatabase::Connection& connection,
                                                  std::string_view where, std::string_view argument) {
    auto statement = TRY(connection.prepare(sql({"SELECT ", CUSTOMER_COLUMNS, " FROM customers c ", where})));
    TRY_VOID(statement.bind_text(1, argument));
    if (!TRY(statement.step())) return std::optional<Customer>{};
    return std::optional<Customer>(TRY(read_customer(statement)));
}

Result<std::optional<Customer>> find_by_document(LocalDatabase::Connection& connection,
                                                 std::string_view document) {
    // LIMIT 1 returns a single holder even if several customers share the document.
    return read_one_customer(connection, "WHERE c.document = ?1 LIMIT 1", document);
}

// Because the aggregate always yields a row, a missing row is reported as an internal error. For
// example, entries of +5000 and -2000 give 3000.
Result<Money> read_balance(LocalDatabase::Connection& connection, std::string_view customer_id) {
    auto statement = TRY(connection.prepare(BALANCE_SQL));
    TRY_VOID(statement.bind_text(1, customer_id));
    if (!TRY(statement.step())) return std::unexpected(AppError::internal("saldo sin fila"));
    return statement.column_int64(0);
}

Result<void> upsert_customer(LocalDatabase::Connection& connection, const Customer& customer,
                             EpochMillis now) {
    // On conflict the SET list leaves out business_id and created_at, so an update keeps their
    // stored values. ?8 fills both timestamps on insert, and business_id comes from the first row
    // of terminal.
    auto statement = TRY(connection.prepare(
        "INSERT INTO customers (id, business_id, name, document, phone, credit_limit, notes, active, "
        "created_at, updated_at) "
        "VALUES (?1, (SELECT business_id FROM terminal LIMIT 1), ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8) "
        "ON CONFLICT(id) DO UPDATE SET name = excluded.name, document = excluded.document, "
        "phone = excluded.phone, credit_limit = excluded.credit_limit, notes = excluded.notes, "
        "active = excluded.active, updated_at = excluded.updated_at"));
    TRY_VOID(statement.bind_text(1, customer.id));
    TRY_VOID(statement.bind_text(2, customer.name));
    TRY_VOID(statement.bind_optional_text(3, customer.document));
    TRY_VOID(statement.bind_optional_text(4, customer.phone));
    TRY_VOID(statement.bind_optional_int64(5, customer.credit_limit));
    TRY_VOID(statement.bind_optional_text(6, customer.notes));
    TRY_VOID(statement.bind_bool(7, customer.active));
    TRY_VOID(statement.bind_int64(8, now));
    return statement.run();
}

// Returns the id of the terminal's session with no closed_at, or empty when no session is open.
Result<std::optional<std::string>> open_cash_session(LocalDatabase::Connection& connection,
                                                     std::string_view terminal_id) {
    auto statement =
        TRY(connection.prepare("SELECT id FROM cash_sessions WHERE terminal_id = ?1 AND closed_at IS NULL"));
    TRY_VOID(statement.bind_text(1, terminal_id));
    if (!TRY(statement.step())) return std::optional<std::string>{};
    return std::optional<std::string>(TRY(statement.column_text(0)));
}

// Column order matches the SELECT in list_credit_entries. An unknown kind fails the read, unlike
// an unknown method.
Result<CreditEntry> read_credit_entry(const Statement& row) {
    CreditEntry entry;
    entry.id = TRY(row.column_text(0));
    entry.customer_id = TRY(row.column_text(1));
    const std::string kind = TRY(row.column_text(2));
    const auto parsed = credit_entry_kind_from_text(kind);
    if (!parsed)
        return std::unexpected(AppError::internal("tipo de movimiento de fiado desconocido: " + kind));
    entry.kind = *parsed;
    entry.amount = TRY(row.column_int64(3));
    entry.receipt_no = TRY(row.column_optional_text(4));
    // A method outside the list reads as none rather than failing the whole account.
    if (const auto method = TRY(row.column_optional_text(5)))
        entry.method = payment_method_from_text(*method);
    entry.reference = TRY(row.column_optional_text(6));
    entry.user_id = TRY(row.column_int64(7));
    entry.created_at = TRY(row.column_int64(8));
    return entry;
}

}  // namespace

Result<std::vector<CustomerListRow>> SqliteCustomerRepository::list_customers(bool include_inactive) {
    auto connection = database_->lock();
    // Binding include_inactive as 1 makes ?1 = 1 true and returns every customer. Otherwise only
    // active customers are returned. Rows sort by name ignoring case, with id breaking ties so the
    // order is stable.
    auto statement = TRY(connection.prepare(sql(
        {"SELECT ", CUSTOMER_COLUMNS,
         ", COALESCE(b.total, 0) FROM customers c "
         "LEFT JOIN (SELECT customer_id, SUM(amount) AS total FROM credit_entries GROUP BY customer_id) b "
         "ON b.customer_id = c.id WHERE (?1 = 1 OR c.active = 1) ORDER BY lower(c.name), c.id"})));
    TRY_VOID(statement.bind_bool(1, include_inactive));
    std::vector<CustomerListRow> rows;
    while (TRY(statement.step())) {
        Customer customer = TRY(read_customer(statement));
        rows.push_back(CustomerListRow{std::move(customer), TRY(statement.column_int64(7))});
    }
    return rows;
}

Result<std::optional<Customer>> SqliteCustomerRepository::get_customer(std::string_view id) {
    auto connection = database_->lock();
    return read_one_customer(connection, "WHERE c.id = ?1", id);
}

Result<std::optional<Customer>> SqliteCustomerRepository::find_customer_by_document(
    std::string_view document) {
    auto connection = database_->lock();
    return find_by_document(connection, document);
}

Result<Money> SqliteCustomerRepository::customer_balance(std::string_view customer_id) {
    auto connection = database_->lock();
    return read_balance(connection, customer_id);
}

Result<void> SqliteCustomerRepository::save_customer(const Customer& customer, EpochMillis now) {
    auto connection = database_->lock();
    return upsert_customer(connection, customer, now);
}

Result<std::vector<CreditEntry>> SqliteCustomerRepository::list_credit_entries(std::string_view customer_id,
                                                                               std::int64_t limit) {
    auto connection = database_->lock();
    // Entries are listed newest first, and rowid breaks ties between equal created_at values.
    // receipt_no comes from the linked sale, so it is NULL for payments, which are inserted with
    // sale_id NULL.
    auto statement = TRY(connection.prepare(
        "SELECT e.id, e.customer_id, e.kind, e.amount, s.receipt_no, e.method, e.reference, e.user_id, "
        "e.created_at "
        "FROM credit_entries e LEFT JOIN sales s ON s.id = e.sale_id WHERE e.customer_id = ?1 "
        "ORDER BY e.created_at DESC, e.rowid DESC LIMIT ?2"));
    TRY_VOID(statement.bind_text(1, customer_id));
    TRY_VOID(statement.bind_int64(2, limit));
    std::vector<CreditEntry> entries;
    while (TRY(statement.step())) entries.push_back(TRY(read_credit_entry(statement)));
    return entries;
}

Result<CreditEntry> SqliteCustomerRepository::record_credit_payment(
    std::string_view terminal_id, std::string_view customer_id, Money amount, PaymentMethod method,
    const std::optional<std::string>& reference, std::int64_t user_id, EpochMillis now) {
    auto connection = database_->lock();
    // Every early return below leaves before the commit, so nothing is committed on failure.
    auto transaction = TRY(connection.begin());

    // The caller tested the balance before this transaction; another payment may have landed since.
    TRY_VOID(check_payment_fits_debt(amount, TRY(read_balance(connection, customer_id))));

    // A non-cash payment may be recorded with no open session, in which case cash_session_id is
    // stored as NULL.
    const auto session_id = TRY(open_cash_session(connection, terminal_id));
    if (method == PaymentMethod::Cash && !session_id) {
        return std::unexpected(AppError::validation("Abre la caja para recibir abonos en efectivo."));
    }

    CreditEntry entry;
    // The id is made here so that the returned entry matches the inserted row.
    entry.id = ids_->new_id();
    entry.customer_id = std::string(customer_id);
    entry.kind = CreditEntryKind::Payment;
    // Stored as a negative amount, so the sum falls: a balance of 3000 with a payment of 1000
    // gives an entry of -1000 and a new balance of 2000.
    entry.amount = -amount;
    entry.method = method;
    entry.reference = reference;
    entry.user_id = user_id;
    entry.created_at = now;

    auto statement =
        TRY(connection.prepare("INSERT INTO credit_entries (id, business_id, customer_id, kind, amount, "
                               "sale_id, cash_session_id, method, "
                               "reference, user_id, created_at, updated_at) "
                               "VALUES (?1, (SELECT business_id FROM terminal LIMIT 1), ?2, 'payment', ?3, "
                               "NULL, ?4, ?5, ?6, ?7, ?8, ?8)"));
    TRY_VOID(statement.bind_text(1, entry.id));
    TRY_VOID(statement.bind_text(2, entry.customer_id));
    TRY_VOID(statement.bind_int64(3, entry.amount));
    TRY_VOID(statement.bind_optional_text(4, session_id));
    TRY_VOID(statement.bind_text(5, payment_method_text(method)));
    TRY_VOID(statement.bind_optional_text(6, reference));
    TRY_VOID(statement.bind_int64(7, user_id));
    TRY_VOID(statement.bind_int64(8, now));
    TRY_VOID(statement.run());
    TRY_VOID(transaction.commit());
    return entry;
}

// Returns the other customer already holding the document, without writing anything, or returns
// empty after saving. A customer without a document skips the check. A match with the same id is
// the customer being edited, so it is not a conflict.
Result<std::optional<Customer>> SqliteCustomerRepository::save_customer_with_unique_document(
    const Customer& customer, EpochMillis now) {
    auto connection = database_->lock();
    auto transaction = TRY(connection.begin());
    if (customer.document) {
        auto holder = TRY(find_by_document(connection, *customer.document));
        if (holder && holder->id != customer.id) return holder;
    }
    TRY_VOID(upsert_customer(connection, customer, now));
    TRY_VOID(transaction.commit());
    return std::optional<Customer>{};
}

}  // namespace tarvel
