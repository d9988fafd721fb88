#pragma once

#include <expected>
#include <string>

#include "fuzz_check.hpp"

namespace tarvel {

// A reply reader's fault says what is wrong and never quotes the reply, which may hold a token: the
// seeds carry "secreto" in their tokens and names, and no message of ours holds that word.
template <class T>
void check_reply_fault(const std::expected<T, std::string>& read) {
    if (read) return;
    FUZZ_CHECK(!read.error().empty() && read.error().find("secreto") == std::string::npos);
}

}  // namespace tarvel
