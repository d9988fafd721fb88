/*
 * Parses the text of a .env file into name and value assignments, line by line, and stops at the
 * first line it cannot read. Each line is trimmed of spaces, tabs and carriage returns, so a file
 * with CRLF endings reads the same. Blank lines and comment lines are skipped and an export prefix
 * is dropped. The name is checked, and parse_value reads the bare, single-quoted or double-quoted
 * value.
 */
#include "app/env_file.hpp"

#include <optional>

namespace tarvel {
namespace {

// The three bytes of the UTF-8 byte-order mark, dropped only from the very front.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A carriage return counts as blank, so a CRLF line loses its CR when trimmed; newlines never
// reach here because lines are split on them first.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

bool is_name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
// Digits and dots may follow the first character, so `a.b1` is a name but `1a` is not.
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '.'; }

// After a closing quote only blanks or a comment may follow.
bool only_comment_left(std::string_view rest) {
    rest = trim_blanks(rest);
    return rest.empty() || rest.front() == '#';
}

std::optional<std::string> parse_value(std::string_view raw) {
    raw = trim_blanks(raw);
    // `NAME=` with nothing after it gives the empty string, not a failure.
    if (raw.empty()) return std::string();
    if (raw.front() == '\'') {
        // Single quotes are literal, with no escapes, and the value ends at the next quote: for
        // 'it''s' the text after the closing quote is `'s'`, which is no comment, so the line
        // fails.
        const auto close = raw.find('\'', 1);
        if (close == std::string_view::npos || !only_comment_left(raw.substr(close + 1))) return std::nullopt;
        return std::string(raw.substr(1, close - 1));
    }
    if (raw.front() == '"') {
        std::string value;
        for (std::size_t i = 1; i < raw.size(); ++i) {
            const char c = raw[i];
            if (c == '"') {
                if (!only_comment_left(raw.substr(i + 1))) return std::nullopt;
                return value;
            }
            if (c != '\\') {
                value += c;
                continue;
            }
            // A backslash as the last character leaves nothing to escape, so the value fails; `\$`
            // gives a literal dollar, since no variable expansion happens anywhere here.
            if (++i == raw.size()) return std::nullopt;
            switch (raw[i]) {
                case 'n': value += '\n'; break;
                case 'r': value += '\r'; break;
                case 't': value += '\t'; break;
                case '"':
                case '\\':
                case '\'':
                case '$': value += raw[i]; break;
                // Any other escape, such as `\x`, makes the line unreadable, and that ends the
                // reading of the file.
                default: return std::nullopt;
            }
        }
        return std::nullopt;  // no closing quote
    }
    if (raw.front() == '#') return std::string();
    // `#` starts a comment only after a space or tab, so `a#b` stays whole and `abc #note` becomes
    // `abc`; the minimum of two npos values is still npos, which keeps the whole value.
    const auto comment = raw.find(" #");
    const auto tab_comment = raw.find("\t#");
    const auto cut = std::min(comment, tab_comment);
    std::string_view value = trim_blanks(raw.substr(0, cut));
    // A bare value may hold no quote character at all, so `KEY=a"b` fails rather than being taken
    // literally.
    if (value.find('"') != std::string_view::npos || value.find('\'') != std::string_view::npos) return std::nullopt;
    return std::string(value);
}

}  // namespace

std::vector<EnvAssignment> parse_env_file(std::string_view content) {
    if (content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());
    std::vector<EnvAssignment> assignments;
    while (!content.empty()) {
        const auto end = content.find('\n');
        std::string_view line = trim_blanks(content.substr(0, end));
        // The last line needs no newline: without one, the rest of the content is taken and
        // consumed.
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);

        if (line.empty() || line.front() == '#') continue;
        // The rest is trimmed again, so `export   A=1` names A.
        if (line.starts_with("export ")) line = trim_blanks(line.substr(7));
        const auto equals = line.find('=');
        // Each break ends the whole file, not just this line: for the lines `A=1`, `oops` and
        // `B=2`, the result holds only A.
        if (equals == std::string_view::npos) break;
        const std::string_view name = trim_blanks(line.substr(0, equals));
        if (name.empty() || !is_name_start(name.front())) break;
        bool valid_name = true;
        for (const char c : name) valid_name = valid_name && is_name_char(c);
        if (!valid_name) break;
        auto value = parse_value(line.substr(equals + 1));
        if (!value) break;
        if (value->find('\0') != std::string::npos) continue;  // no environment can hold it
        assignments.push_back({std::string(name), std::move(*value)});
    }
    return assignments;
}

}  // namespace tarvel
