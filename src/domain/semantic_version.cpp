/*
 * Parses, prints and orders semantic versions. parse_semantic_version strips leading v characters,
 * peels off the build part at the first plus and then the pre-release part at the first dash, and
 * reads the three numbers that remain. The ordering compares the numbers, then the pre-release
 * identifiers, then the build identifiers, one identifier at a time through compare_identifier.
 */
#include "domain/semantic_version.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace tarvel {
namespace {

bool is_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

bool has_leading_zero(std::string_view digits) {
    return digits.size() > 1 && digits.front() == '0';
}

// Core numbers must be plain digits without a leading zero; a value that does not fit in 64 bits
// makes from_chars fail, so the version is refused rather than wrapped.
std::optional<std::uint64_t> read_number(std::string_view text) {
    if (!is_digits(text) || has_leading_zero(text)) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Empty parts are kept, so "1..2" or a trailing dot yields an empty identifier that the callers
// then refuse.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

// Numeric identifiers compare by value and rank below alphanumeric ones, which compare as ASCII text.
// Build identifiers may carry leading zeros; "01" then ranks above "1" so that different texts never tie.
std::strong_ordering compare_identifier(std::string_view left, std::string_view right) {
    const bool left_numeric = is_digits(left);
    const bool right_numeric = is_digits(right);
    if (left_numeric && right_numeric) {
        // Comparing significant digits avoids any conversion, so identifiers of any length
        // compare: "10" beats "9" because its significant part is longer, and parts of equal
        // length compare digit by digit.
        const auto significant = [](std::string_view digits) {
            const std::size_t first = digits.find_first_not_of('0');
            return first == std::string_view::npos ? std::string_view() : digits.substr(first);
        };
        const std::string_view a = significant(left);
        const std::string_view b = significant(right);
        if (const auto by_length = a.size() <=> b.size(); by_length != 0) return by_length;
        if (const auto by_digits = a.compare(b) <=> 0; by_digits != 0) return by_digits;
        return left.size() <=> right.size();
    }
    if (left_numeric != right_numeric)
        return left_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return left.compare(right) <=> 0;
}

// When one list is a prefix of the other, the longer ranks above it, so rc.1 ranks below rc.1.1.
std::strong_ordering compare_identifiers(const std::vector<std::string>& left,
                                         const std::vector<std::string>& right) {
    for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
        if (const auto order = compare_identifier(left[i], right[i]); order != 0) return order;
    }
    return left.size() <=> right.size();
}

std::string joined(const std::vector<std::string>& identifiers) {
    std::string text;
    for (const auto& identifier : identifiers) {
        if (!text.empty()) text += '.';
        text += identifier;
    }
    return text;
}

}  // namespace

std::string SemanticVersion::text() const {
    std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre_release.empty()) text += "-" + joined(pre_release);
    if (!build.empty()) text += "+" + joined(build);
    return text;
}

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
    if (const auto order = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch);
        order != 0) {
        return order;
    }
    if (pre_release.empty() != other.pre_release.empty()) {
        return pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    if (const auto order = compare_identifiers(pre_release, other.pre_release); order != 0) return order;
    return compare_identifiers(build, other.build);
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    // If the text is all v characters, find_first_not_of gives npos and the whole text is removed,
    // leaving an empty core that fails below.
    text.remove_prefix(std::min(text.find_first_not_of('v'), text.size()));

    SemanticVersion version;
    // The build part goes first because its identifiers may contain dashes, which would otherwise
    // be taken for the start of a pre-release.
    if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        for (const std::string_view identifier : split_dots(text.substr(plus + 1))) {
            if (!is_identifier(identifier)) return std::nullopt;
            version.build.emplace_back(identifier);
        }
        text = text.substr(0, plus);
    }
    // Only the first dash splits: "1.0.0-rc-1" gives the single pre-release identifier "rc-1".
    // Numeric pre-release identifiers may not have leading zeros, but build ones may.
    if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        for (const std::string_view identifier : split_dots(text.substr(dash + 1))) {
            if (!is_identifier(identifier) || (is_digits(identifier) && has_leading_zero(identifier))) {
                return std::nullopt;
            }
            version.pre_release.emplace_back(identifier);
        }
        text = text.substr(0, dash);
    }
    const std::vector<std::string_view> core = split_dots(text);
    if (core.size() != 3) return std::nullopt;
    const auto major = read_number(core[0]);
    const auto minor = read_number(core[1]);
    const auto patch = read_number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

}  // namespace tarvel
