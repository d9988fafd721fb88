#include "domain/document_text.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace tarvel {

std::u32string decode_code_points(std::string_view text) {
    std::u32string code_points;
    code_points.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t offset = 0;
    while (offset < length) {
        UChar32 c = 0;
        U8_NEXT_OR_FFFD(bytes, offset, length, c);
        code_points.push_back(static_cast<char32_t>(c));
    }
    return code_points;
}

std::string encode_code_points(std::u32string_view code_points) {
    std::string text;
    text.reserve(code_points.size());
    for (const char32_t c : code_points) {
        std::uint8_t buffer[U8_MAX_LENGTH];
        std::int32_t length = 0;
        // A value that is no scalar value cannot come out of decode_code_points; keep the text valid anyway.
        const UChar32 value =
            (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) ? 0xFFFD : static_cast<UChar32>(c);
        U8_APPEND_UNSAFE(buffer, length, value);
        text.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
    }
    return text;
}

std::string compose_text(std::string_view text) {
    // Ill-formed input reads as U+FFFD here as well, one per maximal ill-formed subpart.
    const icu::UnicodeString decoded =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString composed;
    if (U_SUCCESS(status)) composed = nfc->normalize(decoded, status);
    // The normalization data is part of ICU itself; without it the text stays as it came.
    if (U_FAILURE(status)) composed = decoded;
    std::string out;
    composed.toUTF8String(out);
    return out;
}

std::string row_text(std::string_view text) {
    std::u32string row = decode_code_points(compose_text(text));
    for (char32_t& c : row) {
        const auto code = static_cast<UChar32>(c);
        if (u_isUWhiteSpace(code)) {
            c = U' ';
        } else if (u_charType(code) == U_CONTROL_CHAR) {
            c = U'?';
        }
    }
    return encode_code_points(row);
}

}  // namespace tarvel
