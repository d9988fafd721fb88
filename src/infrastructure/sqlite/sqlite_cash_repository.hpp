#pragma once

#include <memory>

#include "application/ports/cash_repository.hpp"
#include "application/ports/id_generator.hpp"
#include "infrastructure/sqlite/local_database.hpp"

namespace tarvel {

// Besides its two tables it reads the sales, their payments and voids and the account payments of a
// session to build the summary. Each operation holds the database lock from its first statement to its last.
class SqliteCashRepository : public CashRepository {
  public:
    SqliteCashRepository(std::shared_ptr<LocalDatabase> database, std::shared_ptr<IdGenerator> ids)
        : database_(std::move(database)), ids_(std::move(ids)) {}

    Result<std::optional<CashSession>> find_open_session(std::string_view terminal_id) override;
    Result<std::optional<CashSession>> get_cash_session(std::string_view session_id) override;
    Result<std::vector<CashSession>> list_recent_sessions(std::string_view terminal_id,
                                                          std::int64_t limit) override;
    Result<CashSession> open_cash_session(std::string_view terminal_id, std::int64_t user_id,
                                          Money opening_float, EpochMillis now) override;
    Result<CashMovement> add_cash_movement(std::string_view terminal_id, CashMovementKind kind, Money amount,
                                           std::string_view reason, std::int64_t user_id,
                                           EpochMillis now) override;
    Result<std::vector<CashMovement>> list_cash_movements(std::string_view session_id) override;
    Result<CashSummary> cash_session_summary(std::string_view session_id) override;
    Result<CashSession> close_cash_session(std::string_view session_id, std::int64_t user_id,
                                           Money counted_cash, const std::optional<std::string>& notes,
                                           EpochMillis now) override;

  private:
    std::shared_ptr<LocalDatabase> database_;
    std::shared_ptr<IdGenerator> ids_;
};

}  // namespace tarvel
