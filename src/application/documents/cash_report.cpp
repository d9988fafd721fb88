/*
 * Builds the partial (X) and closing (Z) cash reports. `load_cash_report_data` reads the session,
 * checks who may see it and gathers the closing details, the business name, the local times, the
 * user names, the summary and the movements. `format_cash_report` lays these out as rows of the
 * given width. `cash_report_pdf_file_name` builds the file name from the opening text and the
 * session state.
 */
#include "application/documents/cash_report.hpp"

#include <algorithm>

#include <unicode/uchar.h>

#include "application/documents/document_rows.hpp"
#include "application/documents/user_display_name.hpp"
#include "domain/document_layout.hpp"
#include "domain/document_text.hpp"
#include "domain/unicode_text.hpp"

namespace tarvel {
namespace {

// A reason is wrapped narrower than the paper so that the amount keeps its column beside the first line.
constexpr std::size_t kAmountColumn = 12;

// The sign comes from the kind: `in` gives "+" and every other kind gives "-".
std::string movement_amount(const CashMovement& movement) {
    return (movement.kind == CashMovementKind::in ? "+" : "-") + format_money(movement.amount);
}

void append_movement(DocumentRows& rows, const CashMovement& movement) {
    // At width 40 the reason gets 28 characters. At width 12 or less it falls back to 1 character
    // per line.
    const std::size_t reason_width = rows.width() > kAmountColumn ? rows.width() - kAmountColumn : 1;
    const std::vector<std::string> reason = wrap_text(movement.reason, reason_width);
    // The reason is never empty when stored; an amount without words beside it still shows.
    rows.columns(reason.empty() ? std::string() : reason.front(), movement_amount(movement));
    // Continuation lines are indented two spaces and carry no amount.
    for (std::size_t i = 1; i < reason.size(); ++i) rows.plain("  " + reason[i]);
}

// The opening day: the text up to its first white space.
std::string opening_day(std::string_view opened_at_text) {
    // Slashes become dashes, since a slash would split the file name into folders: text such as
    // "A/B/C 10:15" gives "A-B-C".
    std::u32string day;
    for (const char32_t c : decode_code_points(opened_at_text)) {
        // Uses ICU's Unicode white-space test, so any Unicode space ends the day, not just an
        // ASCII space.
        if (u_isUWhiteSpace(static_cast<UChar32>(c))) break;
        day.push_back(c == U'/' ? U'-' : c);
    }
    return encode_code_points(day);
}

}  // namespace

Result<CashReportData> load_cash_report_data(const ReceiptsState& state, std::int64_t user_id, Role role,
                                             std::string_view session_id) {
    const std::optional<CashSession> session = TRY(state.cash->get_cash_session(session_id));
    if (!session) return std::unexpected(AppError::validation("Ese turno ya no existe."));
    // An admin may read any session; anyone else may read only the sessions they opened.
    if (role != Role::Admin && session->opened_by != user_id) {
        return std::unexpected(AppError::validation("Ese turno lo abrió otra persona."));
    }

    CashReportData data;
    // Only a closed session has closing details; its counted and expected amounts are the ones
    // stored at closing, not recomputed.
    if (session->closing) {
        const CashClosing& closing = *session->closing;
        data.closing = CashReportClosing{state.formatter->format_local_datetime(closing.closed_at),
                                         user_display_name(*state.users, closing.closed_by), closing.notes,
                                         closing.counted_cash, closing.expected_cash};
    }
    if (const std::optional<Business> business = TRY(state.businesses->get_business())) {
        data.business_name = business->name;
    }
    data.opened_at_text = state.formatter->format_local_datetime(session->opened_at);
    data.opened_by_name = user_display_name(*state.users, session->opened_by);
    // The summary and movements are read last; a failure in either one fails the whole report.
    data.summary = TRY(state.cash->cash_session_summary(session_id));
    data.movements = TRY(state.cash->list_cash_movements(session_id));
    return data;
}

DocumentLines format_cash_report(const CashReportData& data, std::size_t width) {
    const CashSummary& summary = data.summary;
    DocumentRows rows(width);
    rows.wrapped_centred(to_upper(data.business_name), Bold::yes);
    // The title comes only from whether closing details exist.
    rows.centred(data.closing ? "CIERRE DE CAJA (Z)" : "ARQUEO PARCIAL (X)", Bold::yes);
    rows.separator();
    rows.plain("Abrió: " + data.opened_at_text);
    rows.plain("  " + data.opened_by_name);
    if (data.closing) {
        rows.plain("Cerró: " + data.closing->closed_at_text);
        rows.plain("  " + data.closing->closed_by_name);
    }
    rows.separator();

    rows.plain("VENTAS", Bold::yes);
    rows.plain(std::to_string(summary.sales_count) + " ventas");
    rows.columns("Efectivo", format_money(summary.cash_sales));
    rows.columns("Transferencia", format_money(summary.transfer_sales));
    rows.columns("Tarjeta", format_money(summary.card_sales));
    rows.columns("Fiado", format_money(summary.credit_sales));
    rows.columns("Total vendido", format_money(total_sales(summary)), Bold::yes);
    rows.separator();

    rows.plain("EFECTIVO EN CAJÓN", Bold::yes);
    rows.columns("Base inicial", format_money(summary.opening_float));
    rows.columns("+ Ventas en efectivo", format_money(summary.cash_sales));
    // These lines appear only when the amount is positive, so zero amounts are hidden.
    if (summary.credit_collected_cash > 0) {
        rows.columns("+ Abonos en efectivo", format_money(summary.credit_collected_cash));
    }
    if (summary.cash_in > 0) rows.columns("+ Ingresos", format_money(summary.cash_in));
    if (summary.cash_out > 0) rows.columns("- Egresos", format_money(summary.cash_out));
    if (summary.void_refunds > 0) rows.columns("- Devoluciones", format_money(summary.void_refunds));
    rows.columns("Esperado", format_money(expected_cash(summary)), Bold::yes);

    // Payments on account made by other methods are not in the drawer, so they are listed after
    // the expected cash, outside its total.
    if (summary.credit_collected_other > 0) {
        rows.separator();
        rows.columns("Abonos por otros medios", format_money(summary.credit_collected_other));
    }
    if (!data.movements.empty()) {
        rows.separator();
        rows.plain("MOVIMIENTOS", Bold::yes);
        for (const CashMovement& movement : data.movements) append_movement(rows, movement);
    }

    if (data.closing) {
        const CashReportClosing& closing = *data.closing;
        // Counted 100.000 against expected 95.000 gives 5.000 and "Sobra". Counted 90.000 gives
        // -5.000, shown as "Falta" with 5.000.
        const Money difference = closing.counted - closing.expected;
        rows.separator();
        rows.columns("Contado", format_money(closing.counted));
        const std::string_view verdict = difference == 0 ? "Cuadra" : difference > 0 ? "Sobra" : "Falta";
        rows.columns(verdict, format_money(difference < 0 ? -difference : difference), Bold::yes);
        if (closing.notes) rows.wrapped("Notas: " + *closing.notes);
    }
    return rows.take();
}

std::string cash_report_pdf_file_name(const CashReportData& data) {
    // For example "arqueo-de-caja-A-B-C.pdf" while the session is open, and "cierre-" once it is
    // closed.
    return std::string(data.closing ? "cierre" : "arqueo") + "-de-caja-" + opening_day(data.opened_at_text) +
           ".pdf";
}

}  // namespace tarvel
