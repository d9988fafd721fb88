#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "domain/money.hpp"

namespace tarvel {

// A cell of the catalogue file read as a value, or the Spanish sentence that refuses it.
template <class T>
using CellRead = std::expected<T, std::string>;

// An amount as shops write it: white space and "$" are dropped, "," starts decimals that are ignored
// and "." groups thousands, so "$ 12.500,00" is 12500. Empty is 0. The column word ("precio", "costo")
// is part of the refusals. Amounts past the typed maximum pass here; the product rules refuse them.
CellRead<Money> parse_money_cell(std::string_view cell, std::string_view column_word);

// A yes/no word in any case and with or without accents ("Sí", "verdadero", "0"); empty is the default.
CellRead<bool> parse_flag_cell(std::string_view cell, bool when_empty);

// A quantity with "," or "." before at most three decimals ("1,5" is 1500 thousandths); empty is 0.
CellRead<QuantityMilli> parse_quantity_cell(std::string_view cell);

}  // namespace tarvel
