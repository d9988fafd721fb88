#pragma once

#include <memory>

#include "application/ports/report_repository.hpp"
#include "infrastructure/sqlite/local_database.hpp"

namespace tarvel {

// Each read takes a read-only connection of its own from the database's kept ones. In WAL mode it reads a
// snapshot of what was committed, so a report over a year of sales, which takes seconds, neither waits for
// the shared connection's lock nor makes a sale wait for it.
class SqliteReportRepository : public ReportRepository {
  public:
    explicit SqliteReportRepository(std::shared_ptr<LocalDatabase> database)
        : database_(std::move(database)) {}

    Result<SalesTotals> sales_totals(EpochMillis from, EpochMillis to) override;
    Result<std::vector<DaySales>> sales_by_day(EpochMillis from, EpochMillis to) override;
    Result<std::vector<ProductSales>> sales_by_product(EpochMillis from, EpochMillis to,
                                                       std::int64_t limit) override;
    Result<std::vector<UserSales>> sales_by_user(EpochMillis from, EpochMillis to) override;
    Result<std::vector<MethodSales>> sales_by_method(EpochMillis from, EpochMillis to) override;
    Result<std::vector<SaleReportRow>> sales_rows(EpochMillis from, EpochMillis to) override;

  private:
    std::shared_ptr<LocalDatabase> database_;  // for its read-only connections
};

}  // namespace tarvel
