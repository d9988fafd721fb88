/*
 * Decides what one read from the loopback listener means for the Google sign-in, decoding query
 * values along the way. The bytes are first made well-formed UTF-8, then only the first line is
 * split into words at Unicode white space, and the second word is taken as the request target. If
 * the path before '?' is exactly the callback path, the query is split at '&' and '=', each value
 * is decoded, and the code, state and error keys are kept. Anything else comes back as Other.
 */
#include "infrastructure/google/callback_request.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <optional>
#include <vector>

#include "domain/unicode_text.hpp"

namespace tarvel {
namespace {

// -1 marks a character that is not hex, which leaves the '%' as written.
int hex_value(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

// Returns the text up to the first newline, without a trailing carriage return, or the whole text
// if there is no newline.
std::string_view first_line(std::string_view text) {
    std::string_view line = text.substr(0, text.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

// The words of a well-formed UTF-8 line, split at Unicode white space.
std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    // ICU's macros walk the bytes by index within a 32-bit length.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
    const auto length = static_cast<std::int32_t>(line.size());
    std::int32_t offset = 0;
    std::optional<std::int32_t> word_start;
    while (offset < length) {
        const std::int32_t start = offset;
        UChar32 character = 0;
        // Moves offset past the whole character, however many bytes it takes.
        U8_NEXT(bytes, offset, length, character);
        const bool blank = u_isUWhiteSpace(character);
        if (blank && word_start) {
            words.push_back(line.substr(*word_start, start - *word_start));
            word_start.reset();
        } else if (!blank && !word_start) {
            word_start = start;
        }
    }
    // A word that runs to the end of the line is closed here.
    if (word_start) words.push_back(line.substr(*word_start));
    return words;
}

}  // namespace

std::string decode_query_value(std::string_view raw) {
    // Plus signs turn into spaces first, so an escaped "%2B" survives as a plus sign.
    std::string spaced(raw);
    for (char& character : spaced) {
        if (character == '+') character = ' ';
    }
    std::string decoded;
    decoded.reserve(spaced.size());
    // For example, "%41" becomes "A". "%4G", and a '%' within the last two characters, are copied
    // as they are.
    for (std::size_t index = 0; index < spaced.size(); ++index) {
        const bool escape = spaced[index] == '%' && index + 2 < spaced.size();
        const int high = escape ? hex_value(spaced[index + 1]) : -1;
        const int low = high >= 0 ? hex_value(spaced[index + 2]) : -1;
        if (low >= 0) {
            decoded += static_cast<char>(high * 16 + low);
            index += 2;
        } else {
            decoded += spaced[index];
        }
    }
    return decoded;
}

CallbackRequest classify_callback_request(std::string_view bytes) {
    const std::string text = to_well_formed_utf8(bytes);
    const std::vector<std::string_view> words = words_of(first_line(text));
    // A line of one word or none has no target to read.
    if (words.size() < 2) return {};
    const std::string_view target = words[1];  // the method, words[0], plays no part

    const std::size_t question = target.find('?');
    // A target with no query is Other, the bare callback path included.
    if (question == std::string_view::npos || target.substr(0, question) != CALLBACK_PATH) return {};

    std::optional<std::string> code;
    std::optional<std::string> state;
    std::optional<std::string> error;
    std::string_view query = target.substr(question + 1);
    while (true) {
        const std::size_t ampersand = query.find('&');
        const std::string_view piece = query.substr(0, ampersand);
        const std::size_t equals = piece.find('=');
        const std::string_view key = piece.substr(0, equals);
        std::string value =
            equals == std::string_view::npos ? std::string() : decode_query_value(piece.substr(equals + 1));
        // Escapes such as %FF can yield bytes that are not UTF-8, even though the raw line was
        // already made well-formed.
        if (!is_well_formed_utf8(value)) return {};
        if (key == "code") code = std::move(value);
        if (key == "state") state = std::move(value);
        // When a key repeats, its last value wins.
        if (key == "error") error = std::move(value);
        if (ampersand == std::string_view::npos) break;
        query.remove_prefix(ampersand + 1);
    }

    // An error wins over a code and state given in the same query.
    if (error) return {CallbackRequest::Kind::Refusal, {}, {}};
    if (code && state) return {CallbackRequest::Kind::Callback, std::move(*code), std::move(*state)};
    return {};
}

}  // namespace tarvel
