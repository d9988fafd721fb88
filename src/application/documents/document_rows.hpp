#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "domain/document_line.hpp"

namespace tarvel {

enum class Bold { no, yes };

// Appends the rows of one document at one paper width with the shared layout helpers, so that each
// document reads as its list of rows.
class DocumentRows {
  public:
    explicit DocumentRows(std::size_t width);

    // The text as it is, neither wrapped nor cut. Every row, of whichever kind, is composed, and white
    // space and control characters in it become blanks and "?" (see row_text).
    void plain(std::string text, Bold bold = Bold::no);
    // One centred row; a text as wide as the paper or wider stays as it is.
    void centred(std::string_view text, Bold bold = Bold::no);
    // One left-aligned row per wrapped line; a text without words adds nothing.
    void wrapped(std::string_view text, Bold bold = Bold::no);
    // One centred row per wrapped line.
    void wrapped_centred(std::string_view text, Bold bold = Bold::no);
    // The label on the left and the amount on the right.
    void columns(std::string_view left, std::string_view right, Bold bold = Bold::no);
    void separator();

    std::size_t width() const { return width_; }
    DocumentLines take() { return std::move(rows_); }

  private:
    std::size_t width_;
    DocumentLine separator_;
    DocumentLines rows_;
};

}  // namespace tarvel
