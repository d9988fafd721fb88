#pragma once

#include <string>

namespace tarvel {

// The statements of the sales reports, over the sales of the period [?1, ?2) (local time decides only
// the days of the day rows). Every sum of amounts comes as two columns, the sums of the values' high and
// low 32 bits, which neither overflow and which the reader adds in 128 bits: SQLite's own SUM stops past
// 64 bits. Voided sales count only in VOIDED_SALES_SQL and in the rows of the export.

// The sales' count, then gross, discount, tax and total.
extern const std::string SALES_TOTALS_SQL;
// The lines' cost (unit cost by quantity, rounded half up to whole units), then their tax base.
extern const std::string SALES_COST_SQL;
// The voided sales' count and total.
extern const std::string VOIDED_SALES_SQL;
// Per local day, in order: the day, the sales' count, total and profit (tax base less cost).
extern const std::string SALES_BY_DAY_SQL;
// The ?3 products of the largest totals: id, a name, quantity, total and profit.
extern const std::string SALES_BY_PRODUCT_SQL;
// Per cashier, largest total first: id, the sales' count and total.
extern const std::string SALES_BY_USER_SQL;
// Per payment method text, largest amount first.
extern const std::string SALES_BY_METHOD_SQL;
// Every sale of the period, voided ones included, in time order, for the export.
extern const std::string SALE_ROWS_SQL;

}  // namespace tarvel
