/*
 * Names the first argument whose key, or any text nested anywhere in its value, holds a NUL, so
 * the call can be refused before such a text is stored cut short.
 */
#include "presentation/nul_texts.hpp"

#include <vector>

#include "presentation/repeated_keys.hpp"

namespace tarvel {
namespace {

bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

bool holds_nul_within(const Json& value) {
    // An explicit stack is used instead of recursion; the visiting order does not matter because
    // any single hit ends the search.
    std::vector<const Json*> pending{&value};
    while (!pending.empty()) {
        const Json* next = pending.back();
        pending.pop_back();
        if (next->is_string() && holds_nul(next->get_ref<const std::string&>())) return true;
        if (next->is_object()) {
            for (const auto& [key, member] : next->items()) {
                // The repeated-key mark begins with a NUL itself, so it is skipped, or every
                // marked object would be reported as holding one.
                if (is_repeated_key_mark(key)) continue;
                if (holds_nul(key)) return true;
                pending.push_back(&member);
            }
        } else if (next->is_array()) {
            for (const Json& element : *next) pending.push_back(&element);
        }
    }
    return false;
}

}  // namespace

std::optional<std::string> argument_holding_nul(const Json& arguments) {
    if (!arguments.is_object()) return std::nullopt;
    for (const auto& [key, value] : arguments.items()) {
        if (is_repeated_key_mark(key)) continue;
        if (holds_nul(key) || holds_nul_within(value)) return key;
    }
    return std::nullopt;
}

}  // namespace tarvel
