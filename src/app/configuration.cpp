#include "app/configuration.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app/env_file.hpp"
#include "domain/unicode_text.hpp"

namespace tarvel {
namespace {

bool is_well_formed_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t minimum = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, minimum = 0x80, code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, minimum = 0x800, code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, minimum = 0x10000, code = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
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
