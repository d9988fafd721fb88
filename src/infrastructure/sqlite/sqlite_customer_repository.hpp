/*
 * Declares the SQLite-backed customer repository. It shares its LocalDatabase with other
 * components through a shared_ptr, and it locks that database on each call instead of holding the
 * lock for its lifetime, so one instance can serve callers in turn.
 */
#pragma once

#include <memory>

#include "application/ports/customer_repository.hpp"
#include "application/ports/id_generator.hpp"
#include "infrastructure/sqlite/local_database.hpp"

namespace tarvel {

class SqliteCustomerRepository : public CustomerRepository {
  public:
    // The ids are only for the payments this repository writes.
    SqliteCustomerRepository(std::shared_ptr<LocalDatabase> database, std::shared_ptr<IdGenerator> ids)
        : database_(std::move(database)), ids_(std::move(ids)) {}

    Result<std::vector<CustomerListRow>> list_customers(bool include_inactive) override;
    Result<std::optional<Customer>> get_customer(std::string_view id) override;
    Result<std::optional<Customer>> find_customer_by_document(std::string_view document) override;
    Result<Money> customer_balance(std::string_view customer_id) override;
    Result<void> save_customer(const Customer& customer, EpochMillis now) override;
    Result<std::vector<CreditEntry>> list_credit_entries(std::string_view customer_id,
                                                         std::int64_t limit) override;
    Result<CreditEntry> record_credit_payment(std::string_view terminal_id, std::string_view customer_id,
                                              Money amount, PaymentMethod method,
                                              const std::optional<std::string>& reference,
                                              std::int64_t user_id, EpochMillis now) override;

    Result<std::optional<Customer>> save_customer_with_unique_document(const Customer& customer,
                                                                       EpochMillis now) override;

  private:
    // Locked by every method for the whole call, and each locked connection is passed down to the
    // helpers that method uses.
    std::shared_ptr<LocalDatabase> database_;
    std::shared_ptr<IdGenerator> ids_;
};

}  // namespace tarvel
