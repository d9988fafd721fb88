/*
 * Turns the rows of the sales report statements into report figures. Each public read takes a
 * reader connection from the database, binds the from and to range (and, for products, a limit),
 * and hands each row to one of the row readers here. Sums arrive as two 64-bit parts, which are
 * joined into a 128-bit value. They are narrowed back to 64 bits only after any arithmetic on
 * them, so a figure out of range is refused rather than wrapped. Only sales_totals opens an
 * explicit transaction, because it alone runs more than one statement.
 */
#include "infrastructure/sqlite/sqlite_report_repository.hpp"

#include <sqlite3.h>

#include <limits>
#include <string>

#include "infrastructure/sqlite/row_reader.hpp"
#include "infrastructure/sqlite/sales_report_statements.hpp"

namespace tarvel {

namespace {

// The methods of a "cash,card" list; pieces that name no method (the one empty piece of an empty list
// among them) are skipped.
std::vector<PaymentMethod> split_methods(std::string_view joined) {
    // Example: "cash,card" yields "cash", the piece before the comma at index 4, then drops five
    // characters. It then yields "card" once no comma is left, since substr with npos takes the
    // rest of the view.
    std::vector<PaymentMethod> methods;
    while (true) {
        const auto comma = joined.find(',');
        if (const auto method = payment_method_from_text(joined.substr(0, comma))) methods.push_back(*method);
        // The loop ends only after handling the piece past the last comma, or the whole text when
        // there is no comma, so every piece is tried.
        if (comma == std::string_view::npos) return methods;
        joined.remove_prefix(comma + 1);
    }
}

// The two part sums of a sum (sales_report_statements.hpp) as the one sum they make.
Result<__int128> read_wide_parts(RowReader& row) {
    const std::int64_t high = TRY(row.int64());
    const std::int64_t low = TRY(row.int64());
    // The high part is multiplied in 128 bits before the low part is added, so neither step can
    // overflow; for example, high 2 and low 7 give 2 * 4294967296 + 7 = 8589934599.
    return static_cast<__int128>(high) * 4294967296 + low;
}

// Narrows a 128-bit sum to a report figure, returning report_figure_too_large for anything outside
// the int64 range instead of letting the cast wrap.
Result<std::int64_t> report_figure(__int128 sum) {
    if (sum < std::numeric_limits<std::int64_t>::min() || sum > std::numeric_limits<std::int64_t>::max()) {
        return std::unexpected(report_figure_too_large());
    }
    return static_cast<std::int64_t>(sum);
}

// The sum of wide_sum as a figure of the report, refused when it is not a 64-bit integer.
Result<std::int64_t> read_wide_sum(RowReader& row) {
    return report_figure(TRY(read_wide_parts(row)));
}

// Reads one row of SALES_BY_DAY_SQL in column order: the day as text, the sale count, then total
// and profit as two-part sums.
Result<DaySales> read_day(RowReader& row) {
    DaySales day;
    day.day = TRY(row.text());
    day.sales_count = TRY(row.int64());
    day.total = TRY(read_wide_sum(row));
    day.profit = TRY(read_wide_sum(row));
    return day;
}

// Reads, in order, product id, name, then quantity_milli, total and profit, each a two-part sum
// that passes through the same range check.
Result<ProductSales> read_product(RowReader& row) {
    ProductSales product;
    product.product_id = TRY(row.text());
    product.name = TRY(row.text());
    product.quantity_milli = TRY(read_wide_sum(row));
    product.total = TRY(read_wide_sum(row));
    product.profit = TRY(read_wide_sum(row));
    return product;
}

Result<UserSales> read_user(RowReader& row) {
    UserSales user;
    user.user_id = TRY(row.int64());
    user.sales_count = TRY(row.int64());
    user.total = TRY(read_wide_sum(row));
    return user;
}

// The method stays text here: a text that names no method is dropped by the caller, not an error.
Result<std::pair<std::string, Money>> read_method_row(RowReader& row) {
    std::string method = TRY(row.text());
    const Money amount = TRY(read_wide_sum(row));
    return std::pair{std::move(method), amount};
}

Result<SaleReportRow> read_sale_row(RowReader& row) {
    SaleReportRow sale;
    sale.receipt_no = TRY(row.text());
    sale.created_at = TRY(row.int64());
    sale.user_id = TRY(row.int64());
    sale.customer_name = TRY(row.optional_text());
    sale.total = TRY(row.int64());
    sale.tax_total = TRY(row.int64());
    sale.discount_total = TRY(row.int64());
    // The sale's payment methods arrive joined in one text column; names that match no method are
    // dropped by split_methods and do not fail the row.
    sale.methods = split_methods(TRY(row.text()));
    sale.voided = TRY(row.flag());
    return sale;
}

}  // namespace

Result<SalesTotals> SqliteReportRepository::sales_totals(EpochMillis from, EpochMillis to) {
    const LocalDatabase::Reader reader = TRY(database_->reader());
    // One read transaction, so the three statements see one snapshot of the file.
    auto snapshot = TRY(Transaction::begin(reader.get()));
    SalesTotals totals;

    auto sales = TRY(prepare_bound(reader.get(), SALES_TOTALS_SQL, {from, to}));
    TRY_VOID(read_single_row(sales, [&](RowReader& row) -> Result<void> {
        totals.sales_count = TRY(row.int64());
        totals.gross = TRY(read_wide_sum(row));
        totals.discount = TRY(read_wide_sum(row));
        totals.tax = TRY(read_wide_sum(row));
        totals.total = TRY(read_wide_sum(row));
        return {};
    }));

    auto lines = TRY(prepare_bound(reader.get(), SALES_COST_SQL, {from, to}));
    TRY_VOID(read_single_row(lines, [&](RowReader& row) -> Result<void> {
        const __int128 cost = TRY(read_wide_parts(row));
        const __int128 tax_base = TRY(read_wide_parts(row));
        totals.cost = TRY(report_figure(cost));
        // Profit is computed as tax_base minus cost while both are still 128-bit, so only the
        // difference has to fit in 64 bits. A cost and a base that both lie near the limit can
        // still give a small, accepted profit.
        totals.profit = TRY(report_figure(tax_base - cost));
        return {};
    }));

    auto voided = TRY(prepare_bound(reader.get(), VOIDED_SALES_SQL, {from, to}));
    TRY_VOID(read_single_row(voided, [&](RowReader& row) -> Result<void> {
        totals.voided_count = TRY(row.int64());
        totals.voided_total = TRY(read_wide_sum(row));
        return {};
    }));

    // Committing ends the read snapshot; an error here fails the whole report even though every
    // figure was already read.
    TRY_VOID(snapshot.commit());
    return totals;
}

Result<std::vector<DaySales>> SqliteReportRepository::sales_by_day(EpochMillis from, EpochMillis to) {
    const LocalDatabase::Reader reader = TRY(database_->reader());
    auto statement = TRY(prepare_bound(reader.get(), SALES_BY_DAY_SQL, {from, to}));
    return read_rows(statement, read_day);
}

Result<std::vector<ProductSales>> SqliteReportRepository::sales_by_product(EpochMillis from, EpochMillis to,
                                                                           std::int64_t limit) {
    const LocalDatabase::Reader reader = TRY(database_->reader());
    auto statement = TRY(prepare_bound(reader.get(), SALES_BY_PRODUCT_SQL, {from, to, limit}));
    return read_rows(statement, read_product);
}

Result<std::vector<UserSales>> SqliteReportRepository::sales_by_user(EpochMillis from, EpochMillis to) {
    const LocalDatabase::Reader reader = TRY(database_->reader());
    auto statement = TRY(prepare_bound(reader.get(), SALES_BY_USER_SQL, {from, to}));
    return read_rows(statement, read_user);
}

Result<std::vector<MethodSales>> SqliteReportRepository::sales_by_method(EpochMillis from, EpochMillis to) {
    const LocalDatabase::Reader reader = TRY(database_->reader());
    auto statement = TRY(prepare_bound(reader.get(), SALES_BY_METHOD_SQL, {from, to}));
    // All rows are read first and filtered afterwards, so a method text that names no known method
    // drops only its own row instead of failing the report.
    const auto rows = TRY(read_rows(statement, read_method_row));
    std::vector<MethodSales> methods;
    for (const auto& [text, amount] : rows) {
        if (const auto method = payment_method_from_text(text)) methods.push_back({*method, amount});
    }
    return methods;
}

Result<std::vector<SaleReportRow>> SqliteReportRepository::sales_rows(EpochMillis from, EpochMillis to) {
    const LocalDatabase::Reader reader = TRY(database_->reader());
    auto statement = TRY(prepare_bound(reader.get(), SALE_ROWS_SQL, {from, to}));
    return read_rows(statement, read_sale_row);
}

}  // namespace tarvel
