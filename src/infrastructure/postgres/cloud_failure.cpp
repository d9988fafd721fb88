#include "infrastructure/postgres/cloud_failure.hpp"

#include <pqxx/except>
#include <string_view>

#include "domain/log.hpp"

namespace tarvel {
namespace {

// The library's text on one log line: libpq breaks its messages into indented lines.
std::string library_text(const std::exception& error) {
    std::string text;
    bool at_space = false;
    for (const char c : std::string_view(error.what())) {
        const bool space = c == '\n' || c == '\t' || c == ' ';
        if (space && !at_space && !text.empty()) text += ' ';
        if (!space) text += c;
        at_space = space;
    }
    if (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string logged(const std::exception& error, std::string_view cause) {
    log_line("nube: " + library_text(error));
    return std::string(cause);
}

}  // namespace

std::string cloud_failure_cause(const std::exception& error) {
    if (dynamic_cast<const pqxx::broken_connection*>(&error) != nullptr)
        return logged(error, "se cortó la conexión con la base en la nube");
    if (dynamic_cast<const pqxx::sql_error*>(&error) != nullptr)
        return logged(error, "la base en la nube rechazó la operación");
    return logged(error, "la base en la nube dio una respuesta que no se pudo leer");
}

std::string cloud_connect_failure_cause(const std::exception& error) {
    // libpq's own words when its connect limit passes, which only the untranslated messages carry.
    if (std::string_view(error.what()).find("timeout expired") != std::string_view::npos)
        return logged(error, kCloudNotAnswering);
    return logged(error, "no se pudo conectar con la base en la nube");
}

}  // namespace tarvel
