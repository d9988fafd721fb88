#include "infrastructure/sqlite/restored_row_rules.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "application/purchase_recording.hpp"
#include "application/sale_quote.hpp"
#include "domain/cash_session.hpp"
#include "domain/customer_credit.hpp"
#include "domain/money.hpp"
#include "domain/payment_method.hpp"
#include "domain/stock_movement.hpp"
#include "infrastructure/sqlite/local_schema_check.hpp"

namespace tarvel {
namespace {

constexpr std::int64_t LARGEST = std::numeric_limits<std::int64_t>::max();

// The whole numbers a column may hold, both ends included.
struct Bound {
    std::string_view table;
    std::string_view column;
    std::int64_t lowest;
    std::int64_t highest;
};

// As the program writes them: typed amounts and quantities within the common bounds, a sale's figures
// within what its lines and payments add up to, and receipt numbers that leave room for the next one (a
// counter at the largest number would fail every sale). A drawer's expected cash is a sum with no bound
// of its own; it is held to what leaves a count less it, as the drawer's history shows, within range.
constexpr Bound BOUNDS[] = {
    {"products", "price", 0, kMaxAmount},
    {"products", "cost", 0, kMaxAmount},
    {"products", "min_stock_milli", 0, kMaxQuantityMilli},
    {"cash_sessions", "opening_float", 0, kMaxAmount},
    {"cash_sessions", "expected_cash", -(LARGEST - kMaxAmount), LARGEST - kMaxAmount},
    {"cash_sessions", "counted_cash", 0, kMaxAmount},
    {"cash_movements", "amount", 1, kMaxAmount},
    {"receipt_counters", "last_number", 0, LARGEST - 1},
    {"sales", "number", 1, LARGEST - 1},
    {"sales", "gross", 0, static_cast<std::int64_t>(MAX_SALE_LINES) * kMaxAmount},
    {"sales", "discount_total", 0, static_cast<std::int64_t>(MAX_SALE_LINES) * kMaxAmount},
    {"sales", "tax_total", 0, MAX_SALE_TOTAL},
    {"sales", "total", 1, MAX_SALE_TOTAL},
    {"sales", "paid", 1, kMaxAmount + MAX_SALE_TOTAL},
    {"sales", "change_given", 0, kMaxAmount},
    {"sale_lines", "line_no", 1, static_cast<std::int64_t>(MAX_SALE_LINES)},
    {"sale_lines", "quantity_milli", 1, kMaxQuantityMilli},
    {"sale_lines", "unit_price", 0, kMaxAmount},
    {"sale_lines", "unit_cost", 0, kMaxAmount},
    {"sale_lines", "gross", 0, kMaxAmount},
    {"sale_lines", "discount", 0, kMaxAmount},
    {"sale_lines", "total", 0, kMaxAmount},
    {"sale_lines", "tax_rate_bp", 0, 10'000},
    {"sale_lines", "tax_base", 0, kMaxAmount},
    {"sale_lines", "tax_amount", 0, kMaxAmount},
    {"sale_payments", "amount", 1, kMaxAmount},
    {"sale_payments", "tendered", 1, kMaxAmount},
    {"sale_payments", "change_given", 0, kMaxAmount},
    {"sale_voids", "cash_refund", 0, MAX_SALE_TOTAL},
    {"customers", "credit_limit", 0, kMaxAmount},
    {"credit_entries", "amount", -kMaxAmount, kMaxAmount},
    {"stock_movements", "quantity_milli", -kMaxQuantityMilli, kMaxQuantityMilli},
    {"purchases", "total", 0, kMaxAmount},
    {"purchase_lines", "line_no", 1, static_cast<std::int64_t>(PURCHASE_MAX_LINES)},
    {"purchase_lines", "quantity_milli", 1, kMaxQuantityMilli},
    {"purchase_lines", "unit_cost", 0, kMaxAmount},
    {"purchase_lines", "total", 0, kMaxAmount},
};

// A column whose texts the readers turn into one of the program's values. The roles, the products' units
// and the paper of the receipts are held to theirs by the program's own definitions.
struct FixedSet {
    std::string_view table;
    std::string_view column;
    std::string texts;  // as an SQL list
};

template <class Enum, std::size_t N>
std::string sql_list(const EnumTexts<Enum, N>& texts) {
    std::string list;
    for (const auto& [value, text] : texts) list += (list.empty() ? "'" : ", '") + std::string(text) + "'";
    return list;
}

const std::vector<FixedSet>& fixed_sets() {
    static const std::vector<FixedSet> sets = {
        {"cash_movements", "kind", sql_list(CASH_MOVEMENT_KIND_TEXTS)},
        {"sale_lines", "unit", sql_list(UNIT_TEXTS)},
        {"sale_payments", "method", sql_list(PAYMENT_METHOD_TEXTS)},
        {"credit_entries", "kind", sql_list(CREDIT_ENTRY_KIND_TEXTS)},
        {"credit_entries", "method", sql_list(PAYMENT_METHOD_TEXTS)},
        {"stock_movements", "kind", sql_list(STOCK_MOVEMENT_KIND_TEXTS)},
    };
    return sets;
}

bool is_not_null(const SchemaTable& table, std::string_view column) {
    return std::ranges::find(table.not_null_columns, column) != table.not_null_columns.end();
}

class Condition {
  public:
    // `test` of a column's value, or its NULL where the column allows one.
    void add(const SchemaTable& table, std::string_view column, const std::string& value,
             const std::string& test) {
        add(is_not_null(table, column) ? test : "(" + value + " IS NULL OR " + test + ")");
    }
    void add(const std::string& test) { sql_ += (sql_.empty() ? "" : " AND ") + test; }
    std::string sql() const { return sql_.empty() ? "1" : sql_; }

  private:
    std::string sql_;
};

// A row of "users" that is an active administrator.
std::string active_administrator(const ColumnValue& users_value) {
    return users_value("role") + " COLLATE BINARY = 'admin' AND " + users_value("active") + " <> 0";
}

}  // namespace

std::string restored_row_condition(const SchemaTable& table, const ColumnValue& value) {
    Condition condition;
    // A value stored as a whole number equals itself as one; a fraction, a text or bytes do not.
    for (const auto& column : table.integer_columns) {
        const std::string v = value(column);
        condition.add(table, column, v, v + " = CAST(" + v + " AS INTEGER)");
    }
    for (const Bound& bound : BOUNDS) {
        if (bound.table != table.name) continue;
        const std::string v = value(bound.column);
        condition.add(
            table, bound.column, v,
            v + " BETWEEN " + std::to_string(bound.lowest) + " AND " + std::to_string(bound.highest));
    }
    // Compared byte for byte, whatever collation the copy gave its column.
    for (const FixedSet& set : fixed_sets()) {
        if (set.table != table.name) continue;
        const std::string v = value(set.column);
        condition.add(table, set.column, v, v + " COLLATE BINARY IN (" + set.texts + ")");
    }
    if (table.name == "cash_sessions") {
        condition.add("(" + value("closed_at") + " IS NULL OR (" + value("closed_by") + " IS NOT NULL AND " +
                      value("expected_cash") + " IS NOT NULL AND " + value("counted_cash") +
                      " IS NOT NULL))");
    }
    return condition.sql();
}

std::string restored_copy_condition(std::string_view schema) {
    return "SELECT count(*) = 1 AND max(typeof(terminal_id) = 'text') FROM " + std::string(schema) +
           ".terminal";
}

std::string restored_administrator_condition(std::string_view schema, const ColumnValue& users_value,
                                             CloudMode mode) {
    if (mode != CloudMode::LocalOnly) return "SELECT 1";
    return "SELECT EXISTS (SELECT 1 FROM " + std::string(schema) + ".users WHERE " +
           active_administrator(users_value) + ")";
}

std::string restored_sign_in_condition(std::string_view schema, const ColumnValue& users_value,
                                       CloudMode mode) {
    if (mode != CloudMode::LocalOnly) return "SELECT 1";
    return "SELECT EXISTS (SELECT 1 FROM " + std::string(schema) + ".users WHERE " +
           active_administrator(users_value) + " AND " + users_value("password_hash") + " <> '')";
}

}  // namespace tarvel
