#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "domain/result.hpp"

namespace tarvel {

// CSV text built in memory, without a byte-order mark: fields joined by the separator, every record
// (the header too) ended by a line feed alone. A field is quoted only when it holds the separator, a
// double quote, a carriage return or a line feed, and then its double quotes are doubled; every other
// field is written unchanged, so a spreadsheet reads back exactly what was written.
class CsvWriter {
  public:
    explicit CsvWriter(char separator) : separator_(separator) {}

    void write_record(std::initializer_list<std::string_view> fields) {
        write_record(std::span(fields.begin(), fields.size()));
    }
    void write_record(std::span<const std::string_view> fields);

    // The finished text; Internal when the fields did not make well-formed UTF-8.
    Result<std::string> finish() &&;

  private:
    void write_field(std::string_view field);

    char separator_;
    std::string text_;
};

}  // namespace tarvel
