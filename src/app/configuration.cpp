#include "app/configuration.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app/env_file.hpp"
#include "domain/unicode_text.hpp"

namespace tarvel {
namespace {

std::optional<std::string> read_process_environment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace

Configuration::Configuration() : environment_(read_process_environment) {}

Configuration::Configuration(EnvironmentReader environment) : environment_(std::move(environment)) {}

void Configuration::load_env_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return;
    const std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) return;
    for (auto& assignment : parse_env_file(content)) {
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
