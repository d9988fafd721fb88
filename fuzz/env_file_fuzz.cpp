// "neon.env" as the start-up reads it: the assignments hold only names a shell could export and values an
// environment can hold, the configuration answers the first one of each name, and assignments written
// back in the file's own double-quoted form read back unchanged.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/configuration.hpp"
#include "app/env_file.hpp"
#include "domain/unicode_text.hpp"
#include "fuzz_check.hpp"

namespace tarvel {
namespace {

// A name must start with a letter or underscore, and after that may use letters, digits,
// underscores and dots: "A.b_2" passes, while "2A", ".A" and the empty name fail.
bool is_name(std::string_view name) {
    if (name.empty()) return false;
    const char first = name.front();
    if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_')) return false;
    for (const char c : name) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '_' || c == '.';
        if (!allowed) return false;
    }
    return true;
}

// Escapes newline, carriage return, tab, double quote and backslash with a backslash, and passes
// every other byte through unchanged, including bytes that are not UTF-8; for example, a"b becomes
// "a\"b".
std::string double_quoted(std::string_view value) {
    std::string quoted = "\"";
    for (const char c : value) {
        switch (c) {
            case '\n':
                quoted += "\\n";
                break;
            case '\r':
                quoted += "\\r";
                break;
            case '\t':
                quoted += "\\t";
                break;
            case '"':
                quoted += "\\\"";
                break;
            case '\\':
                quoted += "\\\\";
                break;
            default:
                quoted += c;
        }
    }
    return quoted + "\"";
}

// Never destroyed, so that the clean-up at exit can still name it.
const std::filesystem::path& scratch_file() {
    // The initializer runs once. Its exit handler calls scratch_file again only at exit, when the
    // path already exists, and the process id gives each fuzzing process its own file.
    static const auto* path = [] {
        std::atexit([] { std::filesystem::remove(scratch_file()); });
        return new std::filesystem::path(std::filesystem::temp_directory_path() /
                                         ("tarvel-env-fuzz-" + std::to_string(::getpid()) + ".env"));
    }();
    return *path;
}

}  // namespace
}  // namespace tarvel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvel;
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    const std::vector<EnvAssignment> assignments = parse_env_file(content);

    std::string written;
    for (const auto& assignment : assignments) {
        FUZZ_CHECK(is_name(assignment.name));
        FUZZ_CHECK(assignment.value.find('\0') == std::string::npos);
        // Each value is written back with an export prefix, spaces around the equals sign and a
        // trailing comment, so parsing it again must get past all three forms.
        written += "export " + assignment.name + " = " + double_quoted(assignment.value) + "  # fuzz\n";
    }
    const std::vector<EnvAssignment> again = parse_env_file(written);
    FUZZ_CHECK(again.size() == assignments.size());
    for (std::size_t i = 0; i < again.size(); ++i) {
        FUZZ_CHECK(again[i].name == assignments[i].name && again[i].value == assignments[i].value);
    }

    {
        // Truncating makes sure no bytes from an earlier input stay in the file that the
        // configuration reads.
        std::ofstream file(scratch_file(), std::ios::binary | std::ios::trunc);
        file.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    // The environment lookup never answers, so every value must come from the file.
    Configuration configuration([](const std::string&) { return std::optional<std::string>(); });
    configuration.load_env_file(scratch_file());
    for (const auto& assignment : assignments) {
        // This finds the earliest assignment with the same name. If that value is not UTF-8, the
        // name answers nothing, even when a later duplicate is well formed.
        const auto* first = &assignment;
        for (const auto& earlier : assignments) {
            if (earlier.name == assignment.name) {
                first = &earlier;
                break;
            }
        }
        const auto value = configuration.value(assignment.name);
        if (is_well_formed_utf8(first->value)) {
            FUZZ_CHECK(value == first->value);
        } else {
            FUZZ_CHECK(!value);
        }
    }
    return 0;
}
