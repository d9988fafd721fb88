/*
 * Writes and reads sales, their lines, payments, stock movements, credit entries and voids on the
 * shared connection, taking its lock for each public call. complete_sale and record_sale_void each
 * hold that lock and one transaction across all their statements. A sale needs an open cash
 * session and takes the next receipt number of its terminal and series. It then writes its own
 * row, each line followed by its stock movement, and each payment followed, for credit payments,
 * by a charge. A void reverses what the sale actually wrote, reading back its stock movements and
 * its charge, and refunds cash through the open session.
 */
#include "infrastructure/sqlite/sqlite_sale_repository.hpp"

#include <limits>
#include <string>

#include "domain/sale_payments.hpp"
#include "domain/sale_receipt_number.hpp"

namespace tarvel {

namespace {

// Without it a sale list sorts the whole sales table by time: seconds at a million sales.
constexpr std::string_view SALE_INDEXES =
    "CREATE INDEX IF NOT EXISTS idx_sales_created ON sales(created_at, number)";

// Returns the id of the terminal's session whose closed_at is NULL, or an empty optional when the
// terminal has none open.
Result<std::optional<std::string>> open_session_id(LocalDatabase::Connection& connection,
                                                   std::string_view terminal_id) {
    auto statement =
        TRY(connection.prepare("SELECT id FROM cash_sessions WHERE terminal_id = ?1 AND closed_at IS NULL"));
    TRY_VOID(statement.bind_text(1, terminal_id));
    if (!TRY(statement.step())) return std::optional<std::string>{};
    return std::optional<std::string>(TRY(statement.column_text(0)));
}

// Advances and reads back the counter of the sale's terminal and series, inside the caller's
// transaction. The upsert creates the row with last_number 1 for the first sale of a series and
// otherwise adds one, so three earlier sales make the next number 4. The SELECT after it reads the
// value just written on the same connection.
Result<std::int64_t> next_receipt_number(LocalDatabase::Connection& connection, IdGenerator& ids,
                                         const NewSale& sale) {
    auto advance = TRY(connection.prepare(
        "INSERT INTO receipt_counters (id, business_id, terminal_id, series, last_number, created_at, "
        "updated_at)\n"
        "VALUES (?1, (SELECT business_id FROM terminal LIMIT 1), ?2, ?3, 1, ?4, ?4)\n"
        "ON CONFLICT(terminal_id, series) DO UPDATE SET last_number = last_number + 1, updated_at = "
        "excluded.updated_at"));
    TRY_VOID(advance.bind_text(1, ids.new_id()));
    TRY_VOID(advance.bind_text(2, sale.terminal_id));
    TRY_VOID(advance.bind_text(3, sale.series));
    TRY_VOID(advance.bind_int64(4, sale.created_at));
    TRY_VOID(advance.run());

    auto read = TRY(
        connection.prepare("SELECT last_number FROM receipt_counters WHERE terminal_id = ?1 AND series = ?2"));
    TRY_VOID(read.bind_text(1, sale.terminal_id));
    TRY_VOID(read.bind_text(2, sale.series));
    // The upsert has just written this row, so finding none is an internal error, not a user one.
    if (!TRY(read.step())) return std::unexpected(AppError::internal("contador de recibos sin fila"));
    return read.column_int64(0);
}

// Binds the stored sale's id, session, number and receipt text next to the caller's figures; ?14
// fills both created_at and updated_at with the sale's time.
Result<void> insert_sale_row(LocalDatabase::Connection& connection, const Sale& stored,
                             const NewSale& sale) {
    auto insert = TRY(connection.prepare(
        "INSERT INTO sales\n"
        "(id, business_id, terminal_id, cash_session_id, series, number, receipt_no, user_id, gross,\n"
        "discount_total, tax_total, total, paid, change_given, created_at, updated_at, customer_id)\n"
        "VALUES (?1, (SELECT business_id FROM terminal LIMIT 1), ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
        "?12, ?13, ?14, ?14, ?15)"));
    TRY_VOID(insert.bind_text(1, stored.id));
    TRY_VOID(insert.bind_text(2, sale.terminal_id));
    TRY_VOID(insert.bind_text(3, stored.cash_session_id));
    TRY_VOID(insert.bind_text(4, sale.series));
    TRY_VOID(insert.bind_int64(5, stored.number));
    TRY_VOID(insert.bind_text(6, stored.receipt_no));
    TRY_VOID(insert.bind_int64(7, sale.user_id));
    TRY_VOID(insert.bind_int64(8, sale.gross));
    TRY_VOID(insert.bind_int64(9, sale.discount_total));
    TRY_VOID(insert.bind_int64(10, sale.tax_total));
    TRY_VOID(insert.bind_int64(11, sale.total));
    TRY_VOID(insert.bind_int64(12, sale.paid));
    TRY_VOID(insert.bind_int64(13, sale.change_given));
    TRY_VOID(insert.bind_int64(14, sale.created_at));
    TRY_VOID(insert.bind_optional_text(15, sale.customer_id));
    return insert.run();
}

// Each line gets a fresh id, and both its created_at and its updated_at take the time passed as
// now.
Result<void> insert_line(LocalDatabase::Connection& connection, IdGenerator& ids, const std::string& sale_id,
                         const SaleLine& line, EpochMillis now) {
    auto insert = TRY(connection.prepare(
        "INSERT INTO sale_lines\n"
        "(id, business_id, sale_id, line_no, product_id, sku, name, unit, quantity_milli, unit_price,\n"
        "unit_cost, gross, discount, total, tax_rate_bp, tax_base, tax_amount, created_at, updated_at)\n"
        "VALUES (?1, (SELECT business_id FROM terminal LIMIT 1), ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
        "?12,\n"
        "?13, ?14, ?15, ?16, ?17, ?17)"));
    TRY_VOID(insert.bind_text(1, ids.new_id()));
    TRY_VOID(insert.bind_text(2, sale_id));
    TRY_VOID(insert.bind_int64(3, line.line_no));
    TRY_VOID(insert.bind_text(4, line.product_id));
    TRY_VOID(insert.bind_optional_text(5, line.sku));
    TRY_VOID(insert.bind_text(6, line.name));
    TRY_VOID(insert.bind_text(7, unit_text(line.unit)));
    TRY_VOID(insert.bind_int64(8, line.quantity_milli));
    TRY_VOID(insert.bind_int64(9, line.unit_price));
    TRY_VOID(insert.bind_int64(10, line.unit_cost));
    TRY_VOID(insert.bind_int64(11, line.gross));
    TRY_VOID(insert.bind_int64(12, line.discount));
    TRY_VOID(insert.bind_int64(13, line.total));
    TRY_VOID(insert.bind_int64(14, line.tax_rate_bp));
    TRY_VOID(insert.bind_int64(15, line.tax_base));
    TRY_VOID(insert.bind_int64(16, line.tax_amount));
    TRY_VOID(insert.bind_int64(17, now));
    return insert.run();
}

// Whether the product tracks stock is read by the insert itself, at the moment of the sale.
Result<void> post_sale_movement(LocalDatabase::Connection& connection, IdGenerator& ids,
                                const std::string& sale_id, const SaleLine& line, std::int64_t user_id,
                                EpochMillis now) {
    // The INSERT ... SELECT writes a row only when the product exists with track_stock = 1.
    // Otherwise it inserts nothing, so a line of a product that tracks no stock leaves no
    // movement.
    auto insert = TRY(connection.prepare(
        "INSERT INTO stock_movements\n"
        "(id, business_id, product_id, kind, quantity_milli, reason, ref_type, ref_id, user_id,\n"
        "created_at, updated_at)\n"
        "SELECT ?1, (SELECT business_id FROM terminal LIMIT 1), p.id, 'sale', -?2, NULL, 'sale', ?3, ?4, ?5, "
        "?5\n"
        "FROM products p WHERE p.id = ?6 AND p.track_stock = 1"));
    TRY_VOID(insert.bind_text(1, ids.new_id()));
    // The SQL negates the bound quantity (-?2), so a line of 1500 writes a movement of -1500.
    TRY_VOID(insert.bind_int64(2, line.quantity_milli));
    TRY_VOID(insert.bind_text(3, sale_id));
    TRY_VOID(insert.bind_int64(4, user_id));
    TRY_VOID(insert.bind_int64(5, now));
    TRY_VOID(insert.bind_text(6, line.product_id));
    return insert.run();
}

// Writes one payment row of the sale; complete_sale passes the sale's created_at as now for each
// payment.
Result<void> insert_payment(LocalDatabase::Connection& connection, IdGenerator& ids,
                            const std::string& sale_id, const SalePayment& payment, EpochMillis now) {
    auto insert = TRY(connection.prepare(
        "INSERT INTO sale_payments\n"
        "(id, business_id, sale_id, method, amount, tendered, change_given, reference, created_at, "
        "updated_at)\n"
        "VALUES (?1, (SELECT business_id FROM terminal LIMIT 1), ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)"));
    TRY_VOID(insert.bind_text(1, ids.new_id()));
    TRY_VOID(insert.bind_text(2, sale_id));
    TRY_VOID(insert.bind_text(3, payment_method_text(payment.method)));
    TRY_VOID(insert.bind_int64(4, payment.amount));
    TRY_VOID(insert.bind_int64(5, payment.tendered));
    TRY_VOID(insert.bind_int64(6, payment.change_given));
    TRY_VOID(insert.bind_optional_text(7, payment.reference));
    TRY_VOID(insert.bind_int64(8, now));
    return insert.run();
}

// The limit was checked before the transaction; another credit sale or a change of the limit may have
// landed since, so it is checked again against the account as it stands now.
Result<void> recheck_credit_limit(LocalDatabase::Connection& connection, std::string_view customer_id,
                                  Money amount) {
    auto customer = TRY(connection.prepare("SELECT name, credit_limit FROM customers WHERE id = ?1"));
    TRY_VOID(customer.bind_text(1, customer_id));
    if (!TRY(customer.step())) return std::unexpected(AppError::validation("El cliente ya no existe."));
    const std::string name = TRY(customer.column_text(0));
    const std::optional<Money> limit = TRY(customer.column_optional_int64(1));
    // A NULL credit_limit means the customer has no limit, so the recheck passes without reading
    // the balance.
    if (!limit) return {};

    // The balance is the sum of every credit entry of the customer, the negative entries written
    // by voids included; COALESCE makes a customer with no entries read as 0.
    auto balance = TRY(
        connection.prepare("SELECT COALESCE(SUM(amount), 0) FROM credit_entries WHERE customer_id = ?1"));
    TRY_VOID(balance.bind_text(1, customer_id));
    if (!TRY(balance.step())) return std::unexpected(AppError::internal("saldo sin fila"));
    // check_credit_limit gets the customer's name, the limit, the balance before this charge and
    // the amount about to be charged.
    return check_credit_limit(name, limit, TRY(balance.column_int64(0)), amount);
}

// Writes one 'charge' entry per credit payment, stamped with the sale's own time, user and cash
// session. It runs inside the sale's transaction, so the recheck and the insert see the same
// balance.
Result<void> post_credit_charge(LocalDatabase::Connection& connection, IdGenerator& ids, const Sale& stored,
                                const SalePayment& payment) {
    // A credit payment needs a customer on the sale; without one the whole sale is refused.
    if (!stored.customer_id) return std::unexpected(AppError::validation("Elige el cliente para fiar."));
    TRY_VOID(recheck_credit_limit(connection, *stored.customer_id, payment.amount));
    auto insert = TRY(connection.prepare(
        "INSERT INTO credit_entries\n"
        "(id, business_id, customer_id, kind, amount, sale_id, cash_session_id, method, reference,\n"
        "user_id, created_at, updated_at)\n"
        "VALUES (?1, (SELECT business_id FROM terminal LIMIT 1), ?2, 'charge', ?3, ?4, ?5, NULL, NULL, ?6, "
        "?7, ?7)"));
    TRY_VOID(insert.bind_text(1, ids.new_id()));
    TRY_VOID(insert.bind_text(2, *stored.customer_id));
    TRY_VOID(insert.bind_int64(3, payment.amount));
    TRY_VOID(insert.bind_text(4, stored.id));
    TRY_VOID(insert.bind_text(5, stored.cash_session_id));
    TRY_VOID(insert.bind_int64(6, stored.user_id));
    TRY_VOID(insert.bind_int64(7, stored.created_at));
    return insert.run();
}

// ---- reads ----

Result<SaleLine> read_line(const Statement& row) {
    SaleLine line;
    const std::int64_t line_no = TRY(row.column_int64(0));
    // line_no goes into a uint32_t field, so a negative value or one above 4294967295 is refused
    // instead of wrapping in the cast.
    if (line_no < 0 || line_no > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(AppError::internal("columna line_no fuera de rango: " + std::to_string(line_no)));
    line.line_no = static_cast<std::uint32_t>(line_no);
    line.product_id = TRY(row.column_text(1));
    line.sku = TRY(row.column_optional_text(2));
    line.name = TRY(row.column_text(3));
    const std::string unit = TRY(row.column_text(4));
    const auto parsed = unit_from_text(unit);
    if (!parsed) return std::unexpected(AppError::internal("columna unit: unidad desconocida: " + unit));
    line.unit = *parsed;
    line.quantity_milli = TRY(row.column_int64(5));
    line.unit_price = TRY(row.column_int64(6));
    line.unit_cost = TRY(row.column_int64(7));
    line.gross = TRY(row.column_int64(8));
    line.discount = TRY(row.column_int64(9));
    line.total = TRY(row.column_int64(10));
    line.tax_rate_bp = TRY(row.column_int64(11));
    // tax_rate_bp must lie between 0 and 10000 inclusive; any other stored value is returned as an
    // internal error rather than read into the line.
    if (line.tax_rate_bp < 0 || line.tax_rate_bp > 10'000) {
        return std::unexpected(
            AppError::internal("columna tax_rate_bp fuera de rango: " + std::to_string(line.tax_rate_bp)));
    }
    line.tax_base = TRY(row.column_int64(12));
    line.tax_amount = TRY(row.column_int64(13));
    return line;
}

// Reads one sale_payments row by column position; here a method text that matches no method is an
// internal error, whereas the report skips it.
Result<SalePayment> read_payment(const Statement& row) {
    SalePayment payment;
    const std::string method = TRY(row.column_text(0));
    const auto parsed = payment_method_from_text(method);
    if (!parsed) return std::unexpected(AppError::internal("columna method: medio de pago desconocido: " + method));
    payment.method = *parsed;
    payment.amount = TRY(row.column_int64(1));
    payment.tendered = TRY(row.column_int64(2));
    payment.change_given = TRY(row.column_int64(3));
    payment.reference = TRY(row.column_optional_text(4));
    return payment;
}

// Assembles a whole sale from four statements: the head row, its lines in line_no order, its
// payments, and its void record if there is one. A missing head gives an empty optional rather
// than an error, while a bad line or payment row fails the whole read.
Result<std::optional<Sale>> read_sale(LocalDatabase::Connection& connection, std::string_view sale_id) {
    auto head = TRY(connection.prepare(
        "SELECT cash_session_id, series, number, receipt_no, user_id, gross, discount_total, tax_total, "
        "total,\n"
        "paid, change_given, created_at, customer_id\n"
        "FROM sales WHERE id = ?1"));
    TRY_VOID(head.bind_text(1, sale_id));
    if (!TRY(head.step())) return std::optional<Sale>{};
    Sale sale;
    sale.id = std::string(sale_id);
    sale.cash_session_id = TRY(head.column_text(0));
    sale.series = TRY(head.column_text(1));
    sale.number = TRY(head.column_int64(2));
    sale.receipt_no = TRY(head.column_text(3));
    sale.user_id = TRY(head.column_int64(4));
    sale.gross = TRY(head.column_int64(5));
    sale.discount_total = TRY(head.column_int64(6));
    sale.tax_total = TRY(head.column_int64(7));
    sale.total = TRY(head.column_int64(8));
    sale.paid = TRY(head.column_int64(9));
    sale.change_given = TRY(head.column_int64(10));
    sale.created_at = TRY(head.column_int64(11));
    sale.customer_id = TRY(head.column_optional_text(12));

    auto lines = TRY(connection.prepare(
        "SELECT line_no, product_id, sku, name, unit, quantity_milli, unit_price, unit_cost, gross, "
        "discount,\n"
        "total, tax_rate_bp, tax_base, tax_amount\n"
        "FROM sale_lines WHERE sale_id = ?1 ORDER BY line_no"));
    TRY_VOID(lines.bind_text(1, sale_id));
    while (TRY(lines.step())) sale.lines.push_back(TRY(read_line(lines)));

    // complete_sale writes every payment of a sale with the same created_at, so among those
    // payments rowid decides the order.
    auto payments = TRY(connection.prepare(
        "SELECT method, amount, tendered, change_given, reference FROM sale_payments\n"
        "WHERE sale_id = ?1 ORDER BY created_at, rowid"));
    TRY_VOID(payments.bind_text(1, sale_id));
    while (TRY(payments.step())) sale.payments.push_back(TRY(read_payment(payments)));

    auto voided = TRY(connection.prepare(
        "SELECT reason, user_id, created_at, cash_refund FROM sale_voids WHERE sale_id = ?1"));
    TRY_VOID(voided.bind_text(1, sale_id));
    // Only one void row is read; when there is none, sale.voided stays unset.
    if (TRY(voided.step())) {
        SaleVoid record;
        record.reason = TRY(voided.column_text(0));
        record.user_id = TRY(voided.column_int64(1));
        record.created_at = TRY(voided.column_int64(2));
        record.cash_refund = TRY(voided.column_int64(3));
        sale.voided = std::move(record);
    }
    return std::optional<Sale>(std::move(sale));
}

// ---- void ----

struct SaleMovement {
    std::string product_id;
    QuantityMilli quantity_milli = 0;
};

struct SaleCharge {
    std::string customer_id;
    Money amount = 0;
};

// Sums only the sale's cash payments; a sale paid wholly by card or on credit gives 0, so voiding
// it needs no open session.
Result<Money> cash_to_refund(LocalDatabase::Connection& connection, std::string_view sale_id) {
    auto statement = TRY(connection.prepare(
        "SELECT COALESCE(SUM(amount), 0) FROM sale_payments WHERE sale_id = ?1 AND method = 'cash'"));
    TRY_VOID(statement.bind_text(1, sale_id));
    if (!TRY(statement.step())) return std::unexpected(AppError::internal("suma de efectivo sin fila"));
    return statement.column_int64(0);
}

// Writes one 'void_refund' cash movement of the refund amount into the given session, carrying the
// void's reason, user and time.
Result<void> refund_into_session(LocalDatabase::Connection& connection, IdGenerator& ids,
                                 const std::string& session_id, Money refund, const std::string& reason,
                                 std::int64_t user_id, EpochMillis now) {
    auto insert = TRY(connection.prepare(
        "INSERT INTO cash_movements\n"
        "(id, business_id, session_id, kind, amount, reason, user_id, created_at, updated_at)\n"
        "VALUES (?1, (SELECT business_id FROM terminal LIMIT 1), ?2, 'void_refund', ?3, ?4, ?5, ?6, ?6)"));
    TRY_VOID(insert.bind_text(1, ids.new_id()));
    TRY_VOID(insert.bind_text(2, session_id));
    TRY_VOID(insert.bind_int64(3, refund));
    TRY_VOID(insert.bind_text(4, reason));
    TRY_VOID(insert.bind_int64(5, user_id));
    TRY_VOID(insert.bind_int64(6, now));
    return insert.run();
}

// The reversal follows what the sale wrote, not the product's present settings.
Result<void> return_stock(LocalDatabase::Connection& connection, IdGenerator& ids, std::string_view sale_id,
                          const std::string& reason, std::int64_t user_id, EpochMillis now) {
    // Every movement of kind 'sale' that refers to this sale is read into memory before the first
    // reversal is inserted.
    std::vector<SaleMovement> movements;
    {
        auto read = TRY(connection.prepare(
            "SELECT product_id, quantity_milli FROM stock_movements\n"
            "WHERE ref_type = 'sale' AND ref_id = ?1 AND kind = 'sale'"));
        TRY_VOID(read.bind_text(1, sale_id));
        while (TRY(read.step()))
            movements.push_back({TRY(read.column_text(0)), TRY(read.column_int64(1))});
    }
    for (const auto& movement : movements) {
        auto insert = TRY(connection.prepare(
            "INSERT INTO stock_movements\n"
            "(id, business_id, product_id, kind, quantity_milli, reason, ref_type, ref_id, user_id,\n"
            "created_at, updated_at)\n"
            "VALUES (?1, (SELECT business_id FROM terminal LIMIT 1), ?2, 'sale_void', ?3, ?4, 'sale', ?5, ?6, "
            "?7, ?7)"));
        TRY_VOID(insert.bind_text(1, ids.new_id()));
        TRY_VOID(insert.bind_text(2, movement.product_id));
        // Each reversal negates what the sale wrote: a sale movement of -1500 gives a 'sale_void'
        // movement of +1500. A line whose product tracked no stock had no movement and so gets
        // none.
        TRY_VOID(insert.bind_int64(3, -movement.quantity_milli));
        TRY_VOID(insert.bind_text(4, reason));
        TRY_VOID(insert.bind_text(5, sale_id));
        TRY_VOID(insert.bind_int64(6, user_id));
        TRY_VOID(insert.bind_int64(7, now));
        TRY_VOID(insert.run());
    }
    return {};
}

// Reads the sale's 'charge' credit entry and writes a 'void' entry of the opposite amount for the
// same customer, so the customer's balance sum drops by the charge.
Result<void> reverse_charge(LocalDatabase::Connection& connection, IdGenerator& ids, std::string_view sale_id,
                            const std::optional<std::string>& open_session, std::int64_t user_id,
                            EpochMillis now) {
    std::optional<SaleCharge> charge;
    {
        auto read = TRY(connection.prepare(
            "SELECT customer_id, amount FROM credit_entries WHERE sale_id = ?1 AND kind = 'charge'"));
        TRY_VOID(read.bind_text(1, sale_id));
        if (TRY(read.step())) charge = SaleCharge{TRY(read.column_text(0)), TRY(read.column_int64(1))};
    }
    // A sale without a charge entry writes nothing here.
    if (!charge) return {};
    auto insert = TRY(connection.prepare(
        "INSERT INTO credit_entries\n"
        "(id, business_id, customer_id, kind, amount, sale_id, cash_session_id, method, reference,\n"
        "user_id, created_at, updated_at)\n"
        "VALUES (?1, (SELECT business_id FROM terminal LIMIT 1), ?2, 'void', ?3, ?4, ?5, NULL, NULL, ?6, ?7, "
        "?7)"));
    TRY_VOID(insert.bind_text(1, ids.new_id()));
    TRY_VOID(insert.bind_text(2, charge->customer_id));
    TRY_VOID(insert.bind_int64(3, -charge->amount));
    TRY_VOID(insert.bind_text(4, sale_id));
    // The void entry is stamped with the open session of the voiding terminal, or NULL when none
    // is open, not with the sale's session.
    TRY_VOID(insert.bind_optional_text(5, open_session));
    TRY_VOID(insert.bind_int64(6, user_id));
    TRY_VOID(insert.bind_int64(7, now));
    return insert.run();
}

}  // namespace

// IF NOT EXISTS lets this run on every start; once the index exists, a second call changes
// nothing. It takes the shared connection's lock like any write.
Result<void> SqliteSaleRepository::ensure_indexes(LocalDatabase& database) {
    auto connection = database.lock();
    return connection.execute(SALE_INDEXES);
}

Result<Sale> SqliteSaleRepository::complete_sale(const NewSale& sale) {
    auto connection = database_->lock();
    // The lock and the transaction cover every statement of the sale, from the session check to
    // the last credit charge.
    auto transaction = TRY(connection.begin());

    const auto session_id = TRY(open_session_id(connection, sale.terminal_id));
    // A terminal with no open session is refused before the receipt counter is touched.
    if (!session_id) return std::unexpected(AppError::validation("Abre la caja antes de vender."));

    Sale stored;
    stored.cash_session_id = *session_id;
    stored.series = sale.series;
    // The number comes from the counter row of this terminal and series; format_receipt_number
    // then builds receipt_no from the series and that number.
    stored.number = TRY(next_receipt_number(connection, *ids_, sale));
    stored.receipt_no = format_receipt_number(sale.series, stored.number);
    stored.id = ids_->new_id();
    stored.user_id = sale.user_id;
    stored.customer_id = sale.customer_id;
    stored.gross = sale.gross;
    stored.discount_total = sale.discount_total;
    stored.tax_total = sale.tax_total;
    stored.total = sale.total;
    stored.paid = sale.paid;
    stored.change_given = sale.change_given;
    stored.created_at = sale.created_at;
    // The sale row goes in before its lines, payments and charges, whose rows all carry stored.id.
    TRY_VOID(insert_sale_row(connection, stored, sale));

    // Each line is written and immediately followed by its stock movement, both dated with the
    // sale's created_at.
    for (const auto& line : sale.lines) {
        TRY_VOID(insert_line(connection, *ids_, stored.id, line, sale.created_at));
        TRY_VOID(post_sale_movement(connection, *ids_, stored.id, line, sale.user_id, sale.created_at));
    }
    for (const auto& payment : sale.payments) {
        TRY_VOID(insert_payment(connection, *ids_, stored.id, payment, sale.created_at));
        // Each credit payment posts its own charge right after its payment row. Its limit recheck
        // therefore sees a balance that already includes any earlier charge of this same sale.
        if (payment.method == PaymentMethod::Credit)
            TRY_VOID(post_credit_charge(connection, *ids_, stored, payment));
    }
    // Until this line nothing of the sale has been committed; every TRY above returns its error
    // before reaching it.
    TRY_VOID(transaction.commit());

    // Lines and payments are copied from the input after the commit rather than read back; every
    // other field of stored was filled before the inserts.
    stored.lines = sale.lines;
    stored.payments = sale.payments;
    return stored;
}

// Holds the shared connection's lock across all four reads of read_sale.
Result<std::optional<Sale>> SqliteSaleRepository::get_sale(std::string_view sale_id) {
    auto connection = database_->lock();
    return read_sale(connection, sale_id);
}

Result<std::vector<SaleSummary>> SqliteSaleRepository::list_sales(
    const std::optional<std::string>& cash_session_id, std::int64_t limit) {
    auto connection = database_->lock();
    // When ?1 is bound to NULL, sales of every session are listed; otherwise only those of the
    // given session. Rows come newest first, with number breaking ties within the same
    // millisecond, and line_count and voided come from subqueries run per listed row.
    auto statement = TRY(connection.prepare(
        "SELECT s.id, s.receipt_no, s.created_at, s.user_id, s.total,\n"
        "(SELECT COUNT(*) FROM sale_lines l WHERE l.sale_id = s.id),\n"
        "EXISTS (SELECT 1 FROM sale_voids v WHERE v.sale_id = s.id)\n"
        "FROM sales s WHERE (?1 IS NULL OR s.cash_session_id = ?1)\n"
        "ORDER BY s.created_at DESC, s.number DESC LIMIT ?2"));
    TRY_VOID(statement.bind_optional_text(1, cash_session_id));
    TRY_VOID(statement.bind_int64(2, limit));
    std::vector<SaleSummary> sales;
    while (TRY(statement.step())) {
        SaleSummary row;
        row.id = TRY(statement.column_text(0));
        row.receipt_no = TRY(statement.column_text(1));
        row.created_at = TRY(statement.column_int64(2));
        row.user_id = TRY(statement.column_int64(3));
        row.total = TRY(statement.column_int64(4));
        row.line_count = TRY(statement.column_int64(5));
        row.voided = TRY(statement.column_bool(6));
        sales.push_back(std::move(row));
    }
    return sales;
}

// Voids a sale inside one transaction under the lock. It refuses a missing or already voided sale,
// works out the cash refund, then writes the refund movement, the stock reversals and the credit
// reversal. The void row itself comes last.
Result<SaleVoid> SqliteSaleRepository::record_sale_void(std::string_view terminal_id, std::string_view sale_id,
                                                        std::int64_t user_id, std::string_view reason,
                                                        EpochMillis now) {
    auto connection = database_->lock();
    auto transaction = TRY(connection.begin());

    std::string receipt_no;
    std::string sale_session;
    {
        auto read = TRY(connection.prepare("SELECT receipt_no, cash_session_id FROM sales WHERE id = ?1"));
        TRY_VOID(read.bind_text(1, sale_id));
        if (!TRY(read.step())) return std::unexpected(AppError::validation("Esa venta ya no existe."));
        receipt_no = TRY(read.column_text(0));
        sale_session = TRY(read.column_text(1));
    }
    {
        // A repeated void of the same sale is refused here, before any reversal is written for it.
        auto voided = TRY(connection.prepare("SELECT 1 FROM sale_voids WHERE sale_id = ?1"));
        TRY_VOID(voided.bind_text(1, sale_id));
        if (TRY(voided.step())) return std::unexpected(AppError::validation("Esta venta ya fue anulada."));
    }
    const Money refund = TRY(cash_to_refund(connection, sale_id));
    // The open session is looked up for the terminal doing the void, which need not be the
    // terminal or the session of the sale.
    const auto open_session = TRY(open_session_id(connection, terminal_id));
    const std::string movement_reason = "Anulación " + receipt_no;

    // Example: a sale paid 300 in cash and 200 by card gives a refund of 300. Voiding it needs an
    // open session, and a later session receives a void_refund movement of 300.
    if (refund > 0) {
        if (!open_session) {
            return std::unexpected(AppError::validation("Abre la caja para devolver el efectivo de esta venta."));
        }
        // In the sale's own session the summary stops counting the voided sale by itself; a movement
        // there would take the cash off twice.
        if (*open_session != sale_session)
            TRY_VOID(refund_into_session(connection, *ids_, *open_session, refund, movement_reason, user_id, now));
    }
    TRY_VOID(return_stock(connection, *ids_, sale_id, movement_reason, user_id, now));
    TRY_VOID(reverse_charge(connection, *ids_, sale_id, open_session, user_id, now));

    // The void row is written after every reversal; its presence is what the already-voided check
    // and read_sale look for.
    auto insert = TRY(connection.prepare(
        "INSERT INTO sale_voids (id, business_id, sale_id, reason, user_id, cash_refund, created_at, "
        "updated_at)\n"
        "VALUES (?1, (SELECT business_id FROM terminal LIMIT 1), ?2, ?3, ?4, ?5, ?6, ?6)"));
    TRY_VOID(insert.bind_text(1, ids_->new_id()));
    TRY_VOID(insert.bind_text(2, sale_id));
    TRY_VOID(insert.bind_text(3, reason));
    TRY_VOID(insert.bind_int64(4, user_id));
    // cash_refund holds the full cash sum even when no movement was written, because the void fell
    // in the sale's own session.
    TRY_VOID(insert.bind_int64(5, refund));
    TRY_VOID(insert.bind_int64(6, now));
    TRY_VOID(insert.run());
    TRY_VOID(transaction.commit());

    // The returned record is built from the inputs rather than read back, with the same values
    // that were just inserted.
    return SaleVoid{std::string(reason), user_id, now, refund};
}

}  // namespace tarvel
