#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel {

// One record of CSV text, each field trimmed of Unicode white space.
struct CsvRecord {
    std::vector<std::string> fields;
    // False when a quoted field runs to the end of the text without its closing quote; the fields are
    // then whatever was read and the record is the last one.
    bool readable = true;
};

// Reads CSV text one record at a time. A field that begins with a double quote is quoted: it may hold
// the separator, line breaks and doubled quotes, and whatever follows its closing quote up to the next
// separator is kept as written. A double quote anywhere else is an ordinary character. A record ends at
// a carriage return or a line feed; lines without a single character are no records at all. Records
// may have any number of fields.
class CsvReader {
  public:
    CsvReader(std::string_view text, char separator) : text_(text), separator_(separator) {}

    // The next record, or none at the end of the text.
    std::optional<CsvRecord> next();

  private:
    bool at(char c) const;
    // Appends a quoted field's content, from after its opening quote to its closing quote, which it
    // passes. False when the text ends first.
    bool read_quoted(std::string& field);

    std::string_view text_;
    char separator_;
    std::size_t position_ = 0;
};

// The text after one leading UTF-8 byte-order mark; a second mark stays.
std::string_view skip_byte_order_mark(std::string_view text);

// The separator of a text, chosen from its first line (up to the first line feed): "," when the line
// holds more commas than semicolons, otherwise ";" when it holds any semicolon, otherwise ",". Quotes
// play no part in the count.
char detect_csv_separator(std::string_view text);

}  // namespace tarvel
