#pragma once

#include <array>
#include <string_view>

#include "domain/result.hpp"

namespace tarvel {

// A table of the cloud copy and the column on which the cloud merges a sent row with the stored one.
struct BackupTable {
    std::string_view table;
    std::string_view key_column;
};

// The business tables copied to the cloud, in the order of every pass: a table comes after the tables
// its rows refer to, so the cloud's foreign keys hold.
inline constexpr std::array<BackupTable, 20> BACKUP_TABLES = {{
    {"terminal", "terminal_id"}, {"terminal_settings", "terminal_id"},
    {"tax_categories", "id"},    {"categories", "id"},
    {"products", "id"},          {"product_barcodes", "id"},
    {"suppliers", "id"},         {"customers", "id"},
    {"cash_sessions", "id"},     {"cash_movements", "id"},
    {"receipt_counters", "id"},  {"sales", "id"},
    {"sale_lines", "id"},        {"sale_payments", "id"},
    {"sale_voids", "id"},        {"credit_entries", "id"},
    {"stock_movements", "id"},   {"purchases", "id"},
    {"purchase_lines", "id"},    {"audit_log", "id"},
}};

// The list's own spelling of a copied table, compared byte for byte; any other name is Internal. Only a
// name answered here may be written into the text of a statement.
Result<std::string_view> backup_table_name(std::string_view requested);

}  // namespace tarvel
