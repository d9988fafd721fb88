#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/ports/clock.hpp"
#include "domain/money.hpp"
#include "domain/result.hpp"
#include "domain/sale.hpp"

namespace tarvel {

// A sale settled by sale completion and ready to be recorded; the recording stores its figures unchanged.
struct NewSale {
    std::string terminal_id;  // selects the open cash session and the receipt counter
    std::string series;       // of the terminal settings
    std::int64_t user_id = 0;
    std::optional<std::string> customer_id;  // required when a payment is on credit
    Money gross = 0;
    Money discount_total = 0;
    Money tax_total = 0;
    Money total = 0;
    Money paid = 0;
    Money change_given = 0;
    EpochMillis created_at = 0;  // creation and update time of every row written
    std::vector<SaleLine> lines;
    std::vector<SalePayment> payments;
};

// One row of a sale list.
struct SaleSummary {
    std::string id;
    std::string receipt_no;
    EpochMillis created_at = 0;
    std::int64_t user_id = 0;
    Money total = 0;
    std::int64_t line_count = 0;
    bool voided = false;

    bool operator==(const SaleSummary&) const = default;
};

// The sale store. Every operation holds the database lock from its first statement to its last, and
// each write is one transaction: all its rows or none.
class SaleRepository {
  public:
    virtual ~SaleRepository() = default;

    // Records the sale into the terminal's open cash session with the next receipt number of its series,
    // with its lines, the stock movements of stock-tracked products, its payments and the charge of a
    // credit payment. Refuses "Abre la caja antes de vender." without an open session, "Elige el cliente
    // para fiar." for credit without a customer, and the credit-limit refusal when the customer's debt as
    // it stands inside the transaction would pass its limit, so credit sales racing on one account cannot
    // together pass it.
    virtual Result<Sale> complete_sale(const NewSale& sale) = 0;
    // The whole sale with its lines, payments and void; none for an unknown id.
    virtual Result<std::optional<Sale>> get_sale(std::string_view sale_id) = 0;
    // Newest first (highest number first within a millisecond), of one session or of all when none.
    virtual Result<std::vector<SaleSummary>> list_sales(const std::optional<std::string>& cash_session_id,
                                                        std::int64_t limit) = 0;
    // Voids the sale with its cash refund, stock returns and credit reversal. Refuses "Esa venta ya no
    // existe.", "Esta venta ya fue anulada." and, when cash must go back and the terminal has no open
    // session, "Abre la caja para devolver el efectivo de esta venta.".
    virtual Result<SaleVoid> record_sale_void(std::string_view terminal_id, std::string_view sale_id,
                                              std::int64_t user_id, std::string_view reason,
                                              EpochMillis now) = 0;
};

}  // namespace tarvel
