#pragma once

#include <memory>

#include "application/ports/id_generator.hpp"
#include "application/ports/sale_repository.hpp"
#include "infrastructure/sqlite/local_database.hpp"

namespace tarvel {

// The sale store on the local database. It holds no clock: every time it writes comes from its caller.
class SqliteSaleRepository : public SaleRepository {
  public:
    SqliteSaleRepository(std::shared_ptr<LocalDatabase> database, std::shared_ptr<IdGenerator> ids)
        : database_(std::move(database)), ids_(std::move(ids)) {}

    // Adds the indexes the sale lists need beyond the schema (newest sales first without sorting the
    // whole table); safe to run on every start.
    static Result<void> ensure_indexes(LocalDatabase& database);

    Result<Sale> complete_sale(const NewSale& sale) override;
    Result<std::optional<Sale>> get_sale(std::string_view sale_id) override;
    Result<std::vector<SaleSummary>> list_sales(const std::optional<std::string>& cash_session_id,
                                                std::int64_t limit) override;
    Result<SaleVoid> record_sale_void(std::string_view terminal_id, std::string_view sale_id,
                                      std::int64_t user_id, std::string_view reason, EpochMillis now) override;

  private:
    std::shared_ptr<LocalDatabase> database_;
    std::shared_ptr<IdGenerator> ids_;
};

}  // namespace tarvel
