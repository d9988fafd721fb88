/*
 * Copies each NAME=value entry of a null-terminated environment array, dropping those whose name
 * is in SECRET_VARIABLES; a null array yields an empty list.
 */
#include "infrastructure/platform/child_environment.hpp"

#include <algorithm>

namespace tarvel {

std::vector<std::string> child_environment(char** environment) {
    std::vector<std::string> kept;
    for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view assignment(*entry);
        // An entry without '=' is compared whole, because find gives npos and substr keeps
        // everything.
        const std::string_view name = assignment.substr(0, assignment.find('='));
        if (std::ranges::find(SECRET_VARIABLES, name) == SECRET_VARIABLES.end()) kept.emplace_back(assignment);
    }
    return kept;
}

}  // namespace tarvel
