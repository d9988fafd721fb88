/*
 * Appends records to an in-memory string, quoting only fields that need it. finish moves the text
 * out, so it can only be called on an rvalue writer.
 */
#include "domain/csv_writer.hpp"

#include "domain/unicode_text.hpp"

namespace tarvel {

void CsvWriter::write_record(std::span<const std::string_view> fields) {
    bool first = true;
    for (const std::string_view field : fields) {
        if (!first) text_ += separator_;
        first = false;
        write_field(field);
    }
    text_ += '\n';
}

void CsvWriter::write_field(std::string_view field) {
    const char needs_quotes[] = {separator_, '"', '\r', '\n'};
    if (field.find_first_of(std::string_view(needs_quotes, sizeof needs_quotes)) == std::string_view::npos) {
        text_ += field;
        return;
    }
    text_ += '"';
    for (const char c : field) {
        // Each quote is doubled inside the quotes: say "hi" is written as "say ""hi""".
        if (c == '"') text_ += '"';
        text_ += c;
    }
    text_ += '"';
}

Result<std::string> CsvWriter::finish() && {
    if (!is_well_formed_utf8(text_)) return std::unexpected(AppError::internal("el CSV no es UTF-8 válido"));
    return std::move(text_);
}

}  // namespace tarvel
