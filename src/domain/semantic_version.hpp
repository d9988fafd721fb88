#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel {

// A version as Semantic Versioning 2.0.0 writes it: "1.4.0", "1.4.0-rc.2", "1.4.0+build.7".
struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // the dot-separated identifiers after "-"
    std::vector<std::string> build;        // the dot-separated identifiers after "+"

    // The canonical text, without any leading "v".
    std::string text() const;

    // Precedence as the standard orders it (a version without a pre-release ranks above the same version
    // with one), then the build metadata as the last tie-break (none ranks below any), so that a release
    // republished with build metadata counts as newer.
    std::strong_ordering operator<=>(const SemanticVersion& other) const;
    bool operator==(const SemanticVersion& other) const { return (*this <=> other) == 0; }
};

// Reads a version; leading "v" characters are ignored. Nothing for a text that is not a version.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace tarvel
