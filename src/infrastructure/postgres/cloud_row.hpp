#pragma once

#include <cstdint>
#include <optional>
#include <pqxx/result>
#include <pqxx/row>
#include <string>

#include "domain/result.hpp"

namespace tarvel {

// Reads the columns of one cloud row by index; a NULL where a value must be, or a value of another type
// (a schema changed outside the migrations), is Internal.
class CloudRow {
  public:
    explicit CloudRow(pqxx::row row) : row_(std::move(row)) {}

    Result<std::int64_t> int64(std::size_t index) const;
    Result<std::int32_t> int32(std::size_t index) const;
    Result<bool> boolean(std::size_t index) const;
    Result<std::string> text(std::size_t index) const;
    Result<std::optional<std::string>> optional_text(std::size_t index) const;

  private:
    pqxx::row row_;
};

// The one row a single-row statement answers, none for no row; more is Internal.
Result<std::optional<CloudRow>> at_most_one_row(const pqxx::result& rows);
// The row a statement must answer; any other count is Internal.
Result<CloudRow> exactly_one_row(const pqxx::result& rows);

}  // namespace tarvel
