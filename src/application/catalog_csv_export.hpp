#pragma once

#include <string>
#include <vector>

#include "domain/category.hpp"
#include "domain/product.hpp"
#include "domain/result.hpp"

namespace tarvel {

// The catalogue file: a UTF-8 byte-order mark, the header and one ";"-separated record per product in
// the order given, every record ending in a line feed. Category and tax names are looked up by id in
// the lists given; an id not among them writes an empty field. Written bytes that are not well-formed
// UTF-8 are an Internal error.
Result<std::string> write_catalog_csv(const std::vector<Product>& products,
                                      const std::vector<Category>& categories,
                                      const std::vector<TaxCategory>& tax_categories);

}  // namespace tarvel
