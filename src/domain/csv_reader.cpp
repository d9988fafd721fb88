/*
 * Parses CSV record by record. next skips line breaks, then reads fields until a line break or the
 * end; a field opening with a double quote goes through read_quoted, and any plain text after its
 * closing quote is appended. The reader holds only a view and a position, so the text must outlive
 * it.
 */
#include "domain/csv_reader.hpp"

#include <algorithm>

#include "domain/unicode_text.hpp"

namespace tarvel {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

bool ends_record(char c) {
    return c == '\r' || c == '\n';
}

}  // namespace

std::optional<CsvRecord> CsvReader::next() {
    while (position_ < text_.size() && ends_record(text_[position_])) ++position_;
    if (position_ == text_.size()) return std::nullopt;

    CsvRecord record;
    while (true) {
        std::string field;
        if (at('"')) {
            ++position_;
            // An unclosed quote has consumed the rest of the text, so this record is the last and
            // is marked unreadable.
            if (!read_quoted(field)) {
                record.fields.push_back(trim_white_space(field));
                record.readable = false;
                return record;
            }
        }
        const std::size_t start = position_;
        while (position_ < text_.size() && !at(separator_) && !ends_record(text_[position_])) ++position_;
        field.append(text_.substr(start, position_ - start));
        record.fields.push_back(trim_white_space(field));
        // A line break is left for the next call, which skips it like the empty lines after it.
        if (!at(separator_)) return record;
        ++position_;
    }
}

bool CsvReader::at(char c) const {
    return position_ < text_.size() && text_[position_] == c;
}

bool CsvReader::read_quoted(std::string& field) {
    while (true) {
        const std::size_t quote = text_.find('"', position_);
        if (quote == std::string_view::npos) {
            field.append(text_.substr(position_));
            position_ = text_.size();
            return false;
        }
        field.append(text_.substr(position_, quote - position_));
        position_ = quote + 1;
        // A quote followed by another is a doubled quote kept as one; any other quote closes the
        // field.
        if (!at('"')) return true;
        field += '"';
        ++position_;
    }
}

std::string_view skip_byte_order_mark(std::string_view text) {
    if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
    return text;
}

char detect_csv_separator(std::string_view text) {
    const std::string_view first_line = text.substr(0, text.find('\n'));
    const auto commas = std::ranges::count(first_line, ',');
    const auto semicolons = std::ranges::count(first_line, ';');
    if (commas > semicolons) return ',';
    // A tie with at least one semicolon picks ';', so a first line "a;b,c" reads as
    // semicolon-separated.
    return semicolons > 0 ? ';' : ',';
}

}  // namespace tarvel
