#include "app/configuration.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "app/env_file.hpp"
#include "domain/unicode_text.hpp"

namespace tarvel {
namespace {

// The file's bytes, read through an 8 KiB buffer with plain system calls: a stream of the standard
// library throws on a read error (a folder of that name, a broken disk), which must never end start-up.
// A pipe of that name never blocks the start. After a read error only the lines read whole before it count.
std::optional<std::string> read_env_file(const std::filesystem::path& path) {
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0) return std::nullopt;
    std::string content;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(file, buffer, sizeof buffer);
        if (got > 0) {
            content.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const auto last_line_end = content.rfind('\n');
            content.resize(last_line_end == std::string::npos ? 0 : last_line_end + 1);
        }
        break;
    }
    ::close(file);
    return content;
}

std::optional<std::string> read_process_environment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace

Configuration::Configuration() : environment_(read_process_environment) {}

Configuration::Configuration(EnvironmentReader environment) : environment_(std::move(environment)) {}

void Configuration::load_env_file(const std::filesystem::path& path) {
    const auto content = read_env_file(path);
    if (!content) return;
    for (auto& assignment : parse_env_file(*content)) {
        if (value(assignment.name)) continue;  // the environment, or an earlier line, wins
        from_file_.emplace(std::move(assignment.name), std::move(assignment.value));
    }
}

std::optional<std::string> Configuration::value(std::string_view name) const {
    auto from_environment = environment_(std::string(name));
    if (from_environment && is_well_formed_utf8(*from_environment)) return from_environment;
    const auto found = from_file_.find(name);
    if (found != from_file_.end() && is_well_formed_utf8(found->second)) return found->second;
    return std::nullopt;
}

std::optional<std::string> Configuration::non_blank_env(std::string_view name) const {
    auto found = value(name);
    if (!found || trim_white_space(*found).empty()) return std::nullopt;
    return found;
}

}  // namespace tarvel
