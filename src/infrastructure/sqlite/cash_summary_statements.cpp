#include "infrastructure/sqlite/cash_summary_statements.hpp"

namespace tarvel {

const std::string OPENING_FLOAT_SQL = "SELECT opening_float FROM cash_sessions WHERE id = ?1";

// A sale of the session (`s`) drops out only for a void made while the session was open: a later void pays
// its refund from the drawer open at that time, and a closed drawer keeps the figures its count was set
// against. The void and the close both take their time from the program's clock; the void's cash
// movement is no guide, since a void within the sale's own session or without cash writes none. The
// session's row is looked at only for a sale that was voided.
//
// A sale comes once for each of its payments (and once without any), so the sales are counted by their
// rows; a filtered sum a method.
const std::string SALES_FIGURES_SQL =
    "SELECT COUNT(DISTINCT s.rowid),\n"
    "COALESCE(SUM(p.amount) FILTER (WHERE p.method = 'cash'), 0),\n"
    "COALESCE(SUM(p.amount) FILTER (WHERE p.method = 'transfer'), 0),\n"
    "COALESCE(SUM(p.amount) FILTER (WHERE p.method = 'card'), 0),\n"
    "COALESCE(SUM(p.amount) FILTER (WHERE p.method = 'credit'), 0)\n"
    "FROM sales s LEFT JOIN sale_payments p ON p.sale_id = s.id\n"
    "WHERE s.cash_session_id = ?1 AND NOT EXISTS (SELECT 1 FROM sale_voids v WHERE v.sale_id = s.id\n"
    "AND EXISTS (SELECT 1 FROM cash_sessions c WHERE c.id = s.cash_session_id\n"
    "AND (c.closed_at IS NULL OR v.created_at <= c.closed_at)))";

const std::string MOVEMENT_FIGURES_SQL =
    "SELECT COALESCE(SUM(amount) FILTER (WHERE kind = 'in'), 0),\n"
    "COALESCE(SUM(amount) FILTER (WHERE kind = 'out'), 0),\n"
    "COALESCE(SUM(amount) FILTER (WHERE kind = 'void_refund'), 0)\n"
    "FROM cash_movements WHERE session_id = ?1";

// Account payments are stored negative, so the negated sum is what was received.
const std::string COLLECTED_FIGURES_SQL =
    "SELECT COALESCE(-SUM(amount) FILTER (WHERE method = 'cash'), 0),\n"
    "COALESCE(-SUM(amount) FILTER (WHERE method <> 'cash'), 0)\n"
    "FROM credit_entries WHERE cash_session_id = ?1 AND kind = 'payment'";

}  // namespace tarvel
