/*
 * Implements the text helpers on UTF-8 strings with ICU. Non-ASCII input is decoded into an ICU
 * UTF-16 string, worked on code point by code point and encoded back. Trimming, white-space
 * removal and search normalisation take a byte-level path for pure ASCII that gives the same
 * result without decoding.
 */
#include "domain/unicode_text.hpp"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

namespace tarvel {
namespace {

// fromUTF8 substitutes U+FFFD for ill-formed input, which is what keeps every answer well-formed.
icu::UnicodeString decode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string encode(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Walks by code point from each end, stepping one or two UTF-16 units so a surrogate pair is never
// split.
icu::UnicodeString trimmed(const icu::UnicodeString& text) {
    int32_t start = 0;
    int32_t end = text.length();
    while (start < end) {
        const UChar32 c = text.char32At(start);
        if (!u_isUWhiteSpace(c)) break;
        start += U16_LENGTH(c);
    }
    while (end > start) {
        const UChar32 c = text.char32At(end - 1);
        if (!u_isUWhiteSpace(c)) break;
        end -= U16_LENGTH(c);
    }
    return icu::UnicodeString(text, start, end - start);
}

// ASCII text needs no decoding: its only White_Space characters are tab to carriage return and the
// blank, and its lower case is that of A to Z. Catalogue files and searches are mostly ASCII.
bool is_ascii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trimmed_ascii(std::string_view text) {
    while (!text.empty() && is_ascii_white_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ascii_white_space(text.back())) text.remove_suffix(1);
    return text;
}

// Only lower-case letters are listed because the caller lowers the text first; letters outside the
// list, such as ç, are kept.
UChar32 fold_accent(UChar32 c) {
    switch (c) {
        case U'à': case U'á': case U'â': case U'ä': return U'a';
        case U'è': case U'é': case U'ê': case U'ë': return U'e';
        case U'ì': case U'í': case U'î': case U'ï': return U'i';
        case U'ñ': return U'n';
        case U'ò': case U'ó': case U'ô': case U'ö': return U'o';
        case U'ù': case U'ú': case U'û': case U'ü': return U'u';
        default: return c;
    }
}

}  // namespace

// ASCII text is trimmed as a view and copied once.
std::string trim_white_space(std::string_view text) {
    if (is_ascii(text)) return std::string(trimmed_ascii(text));
    return encode(trimmed(decode(text)));
}

std::string to_well_formed_utf8(std::string_view text) { return encode(decode(text)); }

std::string remove_white_space(std::string_view text) {
    if (is_ascii(text)) {
        std::string kept(text);
        std::erase_if(kept, is_ascii_white_space);
        return kept;
    }
    const icu::UnicodeString source = decode(text);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < source.length();) {
        const UChar32 c = source.char32At(i);
        i += U16_LENGTH(c);
        if (!u_isUWhiteSpace(c)) kept.append(c);
    }
    return encode(kept);
}

// Each ill-formed part decodes to one U+FFFD and so counts as one character.
std::size_t char_count(std::string_view text) {
    return static_cast<std::size_t>(decode(text).countChar32());
}

std::string to_lower(std::string_view text) {
    icu::UnicodeString value = decode(text);
    // The root locale applies the untailored mappings, so the result does not depend on the
    // machine's locale.
    value.toLower(icu::Locale::getRoot());
    return encode(value);
}

std::string to_upper(std::string_view text) {
    icu::UnicodeString value = decode(text);
    value.toUpper(icu::Locale::getRoot());
    return encode(value);
}

std::string normalize_search_text(std::string_view text) {
    // Lowering A to Z by hand matches what the general path gives for ASCII, which has no accents
    // to fold.
    if (is_ascii(text)) {
        std::string lower(trimmed_ascii(text));
        for (char& c : lower) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return lower;
    }
    const icu::UnicodeString source = trimmed(decode(text));
    icu::UnicodeString folded;
    for (int32_t i = 0; i < source.length();) {
        // Each character takes its own lower-case mapping, without the context rules of running text
        // (a word-final capital sigma becomes σ, not ς), so one letter always searches the same way.
        const UChar32 c = source.char32At(i);
        i += U16_LENGTH(c);
        // A lower-case mapping may be longer than one character, so each mapped code point is
        // folded in turn.
        icu::UnicodeString lower(c);
        lower.toLower(icu::Locale::getRoot());
        for (int32_t k = 0; k < lower.length();) {
            const UChar32 mapped = lower.char32At(k);
            folded.append(fold_accent(mapped));
            k += U16_LENGTH(mapped);
        }
    }
    return encode(folded);
}

// Text that is only blanks, such as "  ", becomes none.
std::optional<std::string> trimmed_or_none(std::string_view text) {
    std::string value = trim_white_space(text);
    if (value.empty()) return std::nullopt;
    return value;
}

std::string too_long_message(std::string_view label, std::size_t limit) {
    std::string text(label);
    text += " no puede pasar de ";
    text += std::to_string(limit);
    text += " caracteres.";
    return text;
}

// Checks the bytes directly, without ICU, because decoding would hide the errors behind U+FFFD.
bool is_well_formed_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t minimum = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, minimum = 0x80, code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, minimum = 0x800, code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, minimum = 0x10000, code = lead & 0x07;
        } else {
            return false;
        }
        // A sequence cut short by the end of the text is refused.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms fall below the minimum: C0 80 decodes to 0, under 0x80. ED A0 80 decodes
        // to the surrogate 0xD800, and F4 90 80 80 to 0x110000.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

}  // namespace tarvel
