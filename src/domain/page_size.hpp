#pragma once

#include <algorithm>
#include <cstdint>

namespace tarvel {

// The rows of one page of products or stock levels: 50 when the page asks for none, and never more than
// 200.
inline std::int64_t page_size(std::int64_t asked) {
    constexpr std::int64_t DEFAULT_PAGE_SIZE = 50;
    constexpr std::int64_t MAX_PAGE_SIZE = 200;
    if (asked == 0) return DEFAULT_PAGE_SIZE;
    return std::min(asked, MAX_PAGE_SIZE);
}

}  // namespace tarvel
