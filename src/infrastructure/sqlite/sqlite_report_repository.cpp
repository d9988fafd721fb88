#include "infrastructure/sqlite/sqlite_report_repository.hpp"

#include <sqlite3.h>

#include <limits>
#include <string>

#include "infrastructure/sqlite/row_reader.hpp"

namespace tarvel {

namespace {

// The non-voided sales of the period [?1, ?2), on the sales table as `s`.
const std::string SALES_PERIOD_FILTER =
    "s.created_at >= ?1 AND s.created_at < ?2 AND NOT EXISTS (SELECT 1 FROM sale_voids v WHERE v.sale_id = "
    "s.id)";

// The cost of a line `l`, rounded half up to whole units. Split at the thousands of the quantity so that
// the product stays within 64 bits for every line the bounds allow (999,999,999 × 999,999,999,000 would
// not); the result is the same as (unit_cost × quantity_milli + 500) / 1000.
const std::string LINE_COST_SQL =
    "(l.unit_cost * (l.quantity_milli / 1000) + (l.unit_cost * (l.quantity_milli % 1000) + 500) / 1000)";

// SQLite's SUM stops with "integer overflow" past 64 bits, which the sums of a few of the largest lines
// reach. Each sum is therefore taken as two: of the values' high 32 bits (an arithmetic shift) and of
// their low 32 bits, neither of which can overflow below 2^31 rows; read_wide_sum puts them together in
// 128 bits. An empty sum is 0.
std::string high_part(const std::string& value) {
    return "(" + value + ") >> 32";
}
std::string low_part(const std::string& value) {
    return "(" + value + ") & 4294967295";
}
std::string wide_sum(const std::string& value) {
    return "COALESCE(SUM(" + high_part(value) + "), 0), COALESCE(SUM(" + low_part(value) + "), 0)";
}

// The same sum as an ORDER BY key, largest first, exact: the high parts with the carry of the low parts,
// then what is left of the low parts.
std::string wide_sum_descending(const std::string& value) {
    return "SUM(" + high_part(value) + ") + (SUM(" + low_part(value) + ") >> 32) DESC, SUM(" +
           low_part(value) + ") & 4294967295 DESC";
}

const std::string LINE_PROFIT_SQL = "l.tax_base - " + LINE_COST_SQL;

const std::string TOTALS_SQL = "SELECT COUNT(*), " + wide_sum("s.gross") + ", " +
                               wide_sum("s.discount_total") + ",\n" + wide_sum("s.tax_total") + ", " +
                               wide_sum("s.total") + "\nFROM sales s WHERE " + SALES_PERIOD_FILTER;

const std::string COST_SQL = "SELECT " + wide_sum(LINE_COST_SQL) + ", " + wide_sum("l.tax_base") +
                             "\nFROM sale_lines l JOIN sales s ON s.id = l.sale_id WHERE " +
                             SALES_PERIOD_FILTER;

const std::string VOIDED_SQL =
    "SELECT COUNT(*), " + wide_sum("s.total") +
    " FROM sales s\n"
    "WHERE s.created_at >= ?1 AND s.created_at < ?2 AND EXISTS (SELECT 1 FROM sale_voids v WHERE v.sale_id = "
    "s.id)";

// Each sale's profit as the two part sums of its lines, added up per day as parts too.
const std::string BY_DAY_SQL =
    "SELECT day, COUNT(*), " + wide_sum("total") +
    ", SUM(profit_high), SUM(profit_low) FROM (\n"
    "SELECT strftime('%Y-%m-%d', s.created_at / 1000, 'unixepoch', 'localtime') AS day, s.total AS total,\n"
    "(SELECT COALESCE(SUM(" +
    high_part(LINE_PROFIT_SQL) +
    "), 0) FROM sale_lines l WHERE l.sale_id = s.id) AS profit_high,\n"
    "(SELECT COALESCE(SUM(" +
    low_part(LINE_PROFIT_SQL) +
    "), 0) FROM sale_lines l WHERE l.sale_id = s.id) AS profit_low\n"
    "FROM sales s WHERE " +
    SALES_PERIOD_FILTER + ")\nGROUP BY day ORDER BY day";

const std::string BY_PRODUCT_SQL = "SELECT l.product_id, MAX(l.name), " + wide_sum("l.quantity_milli") +
                                   ", " + wide_sum("l.total") + ", " + wide_sum(LINE_PROFIT_SQL) +
                                   "\nFROM sale_lines l JOIN sales s ON s.id = l.sale_id WHERE " +
                                   SALES_PERIOD_FILTER + "\nGROUP BY l.product_id ORDER BY " +
                                   wide_sum_descending("l.total") + ", MAX(l.name) LIMIT ?3";

const std::string BY_USER_SQL = "SELECT s.user_id, COUNT(*), " + wide_sum("s.total") +
                                " FROM sales s WHERE " + SALES_PERIOD_FILTER +
                                "\nGROUP BY s.user_id ORDER BY " + wide_sum_descending("s.total");

const std::string BY_METHOD_SQL = "SELECT p.method, " + wide_sum("p.amount") +
                                  " FROM sale_payments p JOIN sales s ON s.id = p.sale_id WHERE " +
                                  SALES_PERIOD_FILTER + "\nGROUP BY p.method ORDER BY " +
                                  wide_sum_descending("p.amount");

const std::string ROWS_SQL =
    "SELECT s.receipt_no, s.created_at, s.user_id, c.name, s.total, s.tax_total, s.discount_total,\n"
    "COALESCE((SELECT GROUP_CONCAT(p.method) FROM sale_payments p WHERE p.sale_id = s.id), ''),\n"
    "EXISTS (SELECT 1 FROM sale_voids v WHERE v.sale_id = s.id)\n"
    "FROM sales s LEFT JOIN customers c ON c.id = s.customer_id\n"
    "WHERE s.created_at >= ?1 AND s.created_at < ?2 ORDER BY s.created_at, s.number";

// The methods of a "cash,card" list; pieces that name no method (the one empty piece of an empty list
// among them) are skipped.
std::vector<PaymentMethod> split_methods(std::string_view joined) {
    std::vector<PaymentMethod> methods;
    while (true) {
        const auto comma = joined.find(',');
        if (const auto method = payment_method_from_text(joined.substr(0, comma))) methods.push_back(*method);
        if (comma == std::string_view::npos) return methods;
        joined.remove_prefix(comma + 1);
    }
}

// The two part sums of wide_sum as the one sum they make.
Result<__int128> read_wide_parts(RowReader& row) {
    const std::int64_t high = TRY(row.int64());
    const std::int64_t low = TRY(row.int64());
    return static_cast<__int128>(high) * 4294967296 + low;
}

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

Result<DaySales> read_day(RowReader& row) {
    DaySales day;
    day.day = TRY(row.text());
    day.sales_count = TRY(row.int64());
    day.total = TRY(read_wide_sum(row));
    day.profit = TRY(read_wide_sum(row));
    return day;
}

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

    auto sales = TRY(prepare_bound(reader.get(), TOTALS_SQL, {from, to}));
    TRY_VOID(read_single_row(sales, [&](RowReader& row) -> Result<void> {
        totals.sales_count = TRY(row.int64());
        totals.gross = TRY(read_wide_sum(row));
        totals.discount = TRY(read_wide_sum(row));
        totals.tax = TRY(read_wide_sum(row));
        totals.total = TRY(read_wide_sum(row));
        return {};
    }));

    auto lines = TRY(prepare_bound(reader.get(), COST_SQL, {from, to}));
    TRY_VOID(read_single_row(lines, [&](RowReader& row) -> Result<void> {
        const __int128 cost = TRY(read_wide_parts(row));
        const __int128 tax_base = TRY(read_wide_parts(row));
        totals.cost = TRY(report_figure(cost));
        totals.profit = TRY(report_figure(tax_base - cost));
        return {};
    }));

    auto voided = TRY(prepare_bound(reader.get(), VOIDED_SQL, {from, to}));
    TRY_VOID(read_single_row(voided, [&](RowReader& row) -> Result<void> {
        totals.voided_count = TRY(row.int64());
        totals.voided_total = TRY(read_wide_sum(row));
        return {};
    }));

    TRY_VOID(snapshot.commit());
    return totals;
}

Result<std::vector<DaySales>> SqliteReportRepository::sales_by_day(EpochMillis from, EpochMillis to) {
    const LocalDatabase::Reader reader = TRY(database_->reader());
    auto statement = TRY(prepare_bound(reader.get(), BY_DAY_SQL, {from, to}));
    return read_rows(statement, read_day);
}

Result<std::vector<ProductSales>> SqliteReportRepository::sales_by_product(EpochMillis from, EpochMillis to,
                                                                           std::int64_t limit) {
    const LocalDatabase::Reader reader = TRY(database_->reader());
    auto statement = TRY(prepare_bound(reader.get(), BY_PRODUCT_SQL, {from, to, limit}));
    return read_rows(statement, read_product);
}

Result<std::vector<UserSales>> SqliteReportRepository::sales_by_user(EpochMillis from, EpochMillis to) {
    const LocalDatabase::Reader reader = TRY(database_->reader());
    auto statement = TRY(prepare_bound(reader.get(), BY_USER_SQL, {from, to}));
    return read_rows(statement, read_user);
}

Result<std::vector<MethodSales>> SqliteReportRepository::sales_by_method(EpochMillis from, EpochMillis to) {
    const LocalDatabase::Reader reader = TRY(database_->reader());
    auto statement = TRY(prepare_bound(reader.get(), BY_METHOD_SQL, {from, to}));
    const auto rows = TRY(read_rows(statement, read_method_row));
    std::vector<MethodSales> methods;
    for (const auto& [text, amount] : rows) {
        if (const auto method = payment_method_from_text(text)) methods.push_back({*method, amount});
    }
    return methods;
}

Result<std::vector<SaleReportRow>> SqliteReportRepository::sales_rows(EpochMillis from, EpochMillis to) {
    const LocalDatabase::Reader reader = TRY(database_->reader());
    auto statement = TRY(prepare_bound(reader.get(), ROWS_SQL, {from, to}));
    return read_rows(statement, read_sale_row);
}

}  // namespace tarvel
