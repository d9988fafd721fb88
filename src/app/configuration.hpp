#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tarvel {

// The configuration the program reads: the process environment, completed by "neon.env".
// The file never overrides a variable the environment holds as valid text, and it is kept apart from the
// real environment because changing that while other threads run is unsafe.
class Configuration {
public:
    using EnvironmentReader = std::function<std::optional<std::string>(const std::string& name)>;

    // Reads the real process environment.
    Configuration();
    // Reads an environment given by the caller (tests).
    explicit Configuration(EnvironmentReader environment);

    // Loads the assignments of a ".env" file; a missing or unreadable file (or a folder of that name) is
    // skipped without a message.
    void load_env_file(const std::filesystem::path& path);

    // The value as set, when it is valid UTF-8.
    std::optional<std::string> value(std::string_view name) const;

    // The value as set (untrimmed) when it is valid UTF-8 and not blank after trimming white space.
    std::optional<std::string> non_blank_env(std::string_view name) const;

private:
    EnvironmentReader environment_;
    std::map<std::string, std::string, std::less<>> from_file_;
};

}  // namespace tarvel
