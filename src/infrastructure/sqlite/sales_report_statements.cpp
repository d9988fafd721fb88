#include "infrastructure/sqlite/sales_report_statements.hpp"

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
// their low 32 bits, neither of which can overflow below 2^31 rows; the reader puts them together in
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

}  // namespace

const std::string SALES_TOTALS_SQL = "SELECT COUNT(*), " + wide_sum("s.gross") + ", " +
                                     wide_sum("s.discount_total") + ",\n" + wide_sum("s.tax_total") + ", " +
                                     wide_sum("s.total") + "\nFROM sales s WHERE " + SALES_PERIOD_FILTER;

const std::string SALES_COST_SQL = "SELECT " + wide_sum(LINE_COST_SQL) + ", " + wide_sum("l.tax_base") +
                                   "\nFROM sale_lines l JOIN sales s ON s.id = l.sale_id WHERE " +
                                   SALES_PERIOD_FILTER;

const std::string VOIDED_SALES_SQL =
    "SELECT COUNT(*), " + wide_sum("s.total") +
    " FROM sales s\n"
    "WHERE s.created_at >= ?1 AND s.created_at < ?2 AND EXISTS (SELECT 1 FROM sale_voids v WHERE v.sale_id = "
    "s.id)";

// Each sale's profit as the two part sums of its lines, added up per day as parts too.
const std::string SALES_BY_DAY_SQL =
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

const std::string SALES_BY_PRODUCT_SQL = "SELECT l.product_id, MAX(l.name), " + wide_sum("l.quantity_milli") +
                                         ", " + wide_sum("l.total") + ", " + wide_sum(LINE_PROFIT_SQL) +
                                         "\nFROM sale_lines l JOIN sales s ON s.id = l.sale_id WHERE " +
                                         SALES_PERIOD_FILTER + "\nGROUP BY l.product_id ORDER BY " +
                                         wide_sum_descending("l.total") + ", MAX(l.name) LIMIT ?3";

const std::string SALES_BY_USER_SQL = "SELECT s.user_id, COUNT(*), " + wide_sum("s.total") +
                                      " FROM sales s WHERE " + SALES_PERIOD_FILTER +
                                      "\nGROUP BY s.user_id ORDER BY " + wide_sum_descending("s.total");

const std::string SALES_BY_METHOD_SQL = "SELECT p.method, " + wide_sum("p.amount") +
                                        " FROM sale_payments p JOIN sales s ON s.id = p.sale_id WHERE " +
                                        SALES_PERIOD_FILTER + "\nGROUP BY p.method ORDER BY " +
                                        wide_sum_descending("p.amount");

const std::string SALE_ROWS_SQL =
    "SELECT s.receipt_no, s.created_at, s.user_id, c.name, s.total, s.tax_total, s.discount_total,\n"
    "COALESCE((SELECT GROUP_CONCAT(p.method) FROM sale_payments p WHERE p.sale_id = s.id), ''),\n"
    "EXISTS (SELECT 1 FROM sale_voids v WHERE v.sale_id = s.id)\n"
    "FROM sales s LEFT JOIN customers c ON c.id = s.customer_id\n"
    "WHERE s.created_at >= ?1 AND s.created_at < ?2 ORDER BY s.created_at, s.number";

}  // namespace tarvel
