#pragma once

#include <string>
#include <string_view>

namespace tarvel {

// A table or column name as an SQL identifier: between double quotes, each inner double quote doubled.
// Both SQLite and PostgreSQL read it back as exactly the given name.
std::string quoted_identifier(std::string_view name);

// Whether a name holds a control character (C0, DEL or C1), which no name of ours has: such a name read
// from a file is refused rather than written into a statement or a log line.
bool has_control_character(std::string_view name);

}  // namespace tarvel
