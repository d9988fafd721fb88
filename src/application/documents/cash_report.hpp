#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/receipts_state.hpp"
#include "domain/cash_session.hpp"
#include "domain/document_line.hpp"
#include "domain/money.hpp"
#include "domain/result.hpp"
#include "domain/role.hpp"

namespace tarvel {

// What the closing report adds once the session is closed; the amounts are the ones stored at closing.
struct CashReportClosing {
    std::string closed_at_text;  // local time
    std::string closed_by_name;
    std::optional<std::string> notes;
    Money counted = 0;
    Money expected = 0;
};

struct CashReportData {
    std::string business_name;   // empty when the terminal has no business
    std::string opened_at_text;  // local time
    std::string opened_by_name;
    std::vector<CashMovement> movements;       // oldest first
    std::optional<CashReportClosing> closing;  // none while the session is open
    CashSummary summary;
};

// Reads the session and what the report shows of it. A session that does not exist answers
// "Ese turno ya no existe."; someone other than an admin sees only the sessions they opened
// ("Ese turno lo abrió otra persona.").
Result<CashReportData> load_cash_report_data(const ReceiptsState& state, std::int64_t user_id, Role role,
                                             std::string_view session_id);

// The partial count (X) of an open session or the closing report (Z) of a closed one.
DocumentLines format_cash_report(const CashReportData& data, std::size_t width);

// "arqueo" while open or "cierre" once closed, "-de-caja-", the opening day as day-month-year, ".pdf".
std::string cash_report_pdf_file_name(const CashReportData& data);

}  // namespace tarvel
