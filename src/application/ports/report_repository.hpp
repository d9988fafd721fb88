#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "application/ports/clock.hpp"
#include "domain/money.hpp"
#include "domain/payment_method.hpp"
#include "domain/result.hpp"

namespace tarvel {

// Every report reads the sales created in the half-open period [from, to). A sale is voided once its void
// exists, whenever the void was recorded; the aggregates leave voided sales out and profit is the lines'
// tax base minus their cost at the moment of sale.

struct SalesTotals {
    std::int64_t sales_count = 0;
    Money gross = 0;
    Money discount = 0;
    Money tax = 0;
    Money total = 0;
    Money cost = 0;
    Money profit = 0;
    std::int64_t voided_count = 0;  // voided sales created in the period
    Money voided_total = 0;

    bool operator==(const SalesTotals&) const = default;
};

struct DaySales {
    std::string day;  // the local calendar day, e.g. "2025-03-07"
    std::int64_t sales_count = 0;
    Money total = 0;
    Money profit = 0;

    bool operator==(const DaySales&) const = default;
};

struct ProductSales {
    std::string product_id;
    std::string name;  // the greatest, byte by byte, of the names its lines carry
    QuantityMilli quantity_milli = 0;
    Money total = 0;
    Money profit = 0;

    bool operator==(const ProductSales&) const = default;
};

struct UserSales {
    std::int64_t user_id = 0;
    std::int64_t sales_count = 0;
    Money total = 0;

    bool operator==(const UserSales&) const = default;
};

struct MethodSales {
    PaymentMethod method = PaymentMethod::Cash;
    Money amount = 0;

    bool operator==(const MethodSales&) const = default;
};

// One sale of the period, voided or not.
struct SaleReportRow {
    std::string receipt_no;
    EpochMillis created_at = 0;
    std::int64_t user_id = 0;
    std::optional<std::string> customer_name;  // the customer's present name
    Money total = 0;
    Money tax_total = 0;
    Money discount_total = 0;
    std::vector<PaymentMethod> methods;  // one per payment of the sale
    bool voided = false;

    bool operator==(const SaleReportRow&) const = default;
};

// What a read answers when a figure it sums cannot be written as a 64-bit integer (every sum is taken
// exactly, in 128 bits); the report that asked answers its own refusal instead (report_figures.hpp).
inline AppError report_figure_too_large() {
    return AppError::validation("La cifra del reporte no cabe en un entero de 64 bits.");
}

// The read side of the sales reports. It accepts any two instants; the callers check the period.
class ReportRepository {
  public:
    virtual ~ReportRepository() = default;

    virtual Result<SalesTotals> sales_totals(EpochMillis from, EpochMillis to) = 0;
    // Oldest day first; days without sales are absent.
    virtual Result<std::vector<DaySales>> sales_by_day(EpochMillis from, EpochMillis to) = 0;
    // Highest sold total first, equal totals by name; a negative limit means no limit.
    virtual Result<std::vector<ProductSales>> sales_by_product(EpochMillis from, EpochMillis to,
                                                               std::int64_t limit) = 0;
    // Highest total first.
    virtual Result<std::vector<UserSales>> sales_by_user(EpochMillis from, EpochMillis to) = 0;
    // Highest amount first; stored method texts other than the four are left out.
    virtual Result<std::vector<MethodSales>> sales_by_method(EpochMillis from, EpochMillis to) = 0;
    // In recording order (creation time, then receipt number), voided sales flagged.
    virtual Result<std::vector<SaleReportRow>> sales_rows(EpochMillis from, EpochMillis to) = 0;
};

}  // namespace tarvel
