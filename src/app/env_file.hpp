#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvel {

struct EnvAssignment {
    std::string name;
    std::string value;
};

// Reads the assignments of a ".env" text in file order, after one leading UTF-8 byte-order mark.
// Reading stops without a message at the first line that cannot be parsed; what came before stays.
// Syntax: blank lines and "#" comments; an optional "export "; NAME=VALUE where the value is bare
// (trimmed, a " #" starts a comment), 'single-quoted' (literal) or "double-quoted" (with the escapes
// n, r, t, quote and backslash).
// A line whose value holds a NUL character is skipped.
std::vector<EnvAssignment> parse_env_file(std::string_view content);

}  // namespace tarvel
