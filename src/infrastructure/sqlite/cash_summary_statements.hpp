#pragma once

#include <string>

namespace tarvel {

// The statements of a drawer's summary, each over the session ?1 and each one pass over its rows.

// The float the drawer opened with.
extern const std::string OPENING_FLOAT_SQL;
// The session's sales: their count, then the sums of their cash, transfer, card and credit payments.
extern const std::string SALES_FIGURES_SQL;
// The sums of the cash put in, taken out and paid back for voids.
extern const std::string MOVEMENT_FIGURES_SQL;
// The account payments received in cash, then by any other method, as positive sums.
extern const std::string COLLECTED_FIGURES_SQL;

}  // namespace tarvel
