#pragma once

#include <string>
#include <vector>

namespace tarvel {

// One laid-out row of a printable document. The text never holds a line break; a few rows may be
// wider than the paper, and whoever prints or draws them keeps them as they are.
struct DocumentLine {
    std::string text;
    bool bold = false;

    bool operator==(const DocumentLine&) const = default;
};

using DocumentLines = std::vector<DocumentLine>;

}  // namespace tarvel
