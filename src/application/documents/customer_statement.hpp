#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/ports/customer_repository.hpp"
#include "application/receipts_state.hpp"
#include "domain/document_line.hpp"
#include "domain/money.hpp"
#include "domain/result.hpp"

namespace tarvel {

// How many of the newest credit entries a statement lists; its balance still sums every entry.
inline constexpr std::int64_t STATEMENT_ENTRY_LIMIT = 30;

struct StatementEntry {
    std::string date_text;  // local time of the entry
    CreditEntry entry;
};

struct StatementData {
    std::string business_name;  // empty when the terminal has no business
    std::string business_tax_id;
    std::string customer_name;
    std::string generated_at_text;        // local time of the loading
    std::vector<StatementEntry> entries;  // newest first
    std::optional<std::string> customer_document;
    Money balance = 0;  // positive: the customer owes; negative: money in the customer's favour
};

// Reads the customer, the business, the newest entries and the balance; a customer that does not exist
// answers "El cliente ya no existe.".
Result<StatementData> load_statement_data(const ReceiptsState& state, std::string_view customer_id);

DocumentLines format_statement(const StatementData& data, std::size_t width);

// "estado-de-cuenta-", the name in Unicode lower case with each blank turned into "-", and ".pdf". The
// name is not otherwise cleaned: it is only the name the page offers for saving, never a path used here.
std::string statement_pdf_file_name(const StatementData& data);

}  // namespace tarvel
