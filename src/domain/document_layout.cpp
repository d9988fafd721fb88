/*
 * Lays out text for receipt paper measured in character columns. Each helper runs the text through
 * compose_text and counts code points, not bytes, so an accented letter takes one column.
 * wrap_text fills lines word by word, center_text pads on the left, and two_columns right-aligns a
 * second text, cutting the first when both do not fit.
 */
#include "domain/document_layout.hpp"

#include <unicode/uchar.h>

#include "domain/document_text.hpp"

namespace tarvel {
namespace {

bool is_white_space(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

// Any run of white space is one break, and leading or trailing space is dropped, so an all-blank
// text gives no words.
std::vector<std::u32string> split_words(const std::u32string& text) {
    std::vector<std::u32string> words;
    std::u32string word;
    for (const char32_t c : text) {
        if (is_white_space(c)) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

}  // namespace

std::size_t paper_columns(PaperFormat paper) {
    return paper == PaperFormat::thermal58 ? 32 : 48;
}

double paper_width_mm(PaperFormat paper) {
    return paper == PaperFormat::thermal58 ? 58.0 : 80.0;
}

std::vector<std::string> wrap_text(std::string_view text, std::size_t width) {
    // A zero width would never let a long word shrink; one column is the narrowest paper there is.
    if (width == 0) width = 1;
    std::vector<std::string> lines;
    std::u32string current;
    for (std::u32string word : split_words(decode_code_points(compose_text(text)))) {
        if (word.size() > width) {
            if (!current.empty()) {
                lines.push_back(encode_code_points(current));
                current.clear();
            }
            // A word wider than a line is cut into full-width pieces, and the remainder goes on as
            // an ordinary word. With width 5, "abcdefghij xy" gives abcde, fghij and xy.
            while (word.size() > width) {
                lines.push_back(encode_code_points(std::u32string_view(word).substr(0, width)));
                word.erase(0, width);
            }
        }
        if (current.empty()) {
            current = std::move(word);
        } else if (current.size() + 1 + word.size() <= width) {
            current.push_back(U' ');
            current += word;
        } else {
            lines.push_back(encode_code_points(current));
            current = std::move(word);
        }
    }
    if (!current.empty()) lines.push_back(encode_code_points(current));
    return lines;
}

// The answers are re-encoded from code points, so an ill-formed input comes back well-formed and
// every row can go into JSON.
std::string center_text(std::string_view text, std::size_t width) {
    const std::u32string points = decode_code_points(compose_text(text));
    const std::size_t length = points.size();
    if (length >= width) return encode_code_points(points);
    // Only left padding is added, with an odd leftover falling to the right: 3 code points in 10
    // columns get 3 spaces.
    return std::string((width - length) / 2, ' ') + encode_code_points(points);
}

std::string two_columns(std::string_view left, std::string_view right, std::size_t width) {
    const std::u32string left_points = decode_code_points(compose_text(left));
    const std::u32string right_points = decode_code_points(compose_text(right));
    const std::size_t left_length = left_points.size();
    const std::size_t right_length = right_points.size();
    if (left_length + right_length < width) {
        return encode_code_points(left_points) + std::string(width - left_length - right_length, ' ') +
               encode_code_points(right_points);
    }
    // The texts need at least one space between them, so an exact fit also lands here. In 10
    // columns, a right text of 4 keeps 5 code points of the left, giving "Produ 9.99". When the
    // right text alone fills the line, the left text vanishes and the line can run past the width.
    const std::size_t kept = right_length + 1 >= width ? 0 : width - right_length - 1;
    const std::string cut_left = encode_code_points(std::u32string_view(left_points).substr(0, kept));
    const std::size_t used = right_length + kept;
    const std::size_t blanks = width > used ? width - used : 0;
    return cut_left + std::string(blanks, ' ') + encode_code_points(right_points);
}

DocumentLine separator_line(std::size_t width) {
    return DocumentLine{std::string(width, '-'), false};
}

}  // namespace tarvel
