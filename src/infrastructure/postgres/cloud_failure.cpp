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

std::string cloud_failure_cause(const std::exception& error, bool cut_off) {
    const auto* refused = dynamic_cast<const pqxx::sql_error*>(&error);
    // A statement the server ended at its own limit ("query canceled"), or one whose connection was cut
    // at the loan's.
    if (cut_off || (refused != nullptr && refused->sqlstate() == "57014")) return logged(error, kCloudNotAnswering);
    if (dynamic_cast<const pqxx::broken_connection*>(&error) != nullptr)
        return logged(error, "se cortó la conexión con la base en la nube");
    if (refused != nullptr) return logged(error, "la base en la nube rechazó la operación");
    return logged(error, "la base en la nube dio una respuesta que no se pudo leer");
}

std::string cloud_connect_failure_cause(const std::exception& error) {
    // libpq's and the server's own words, which only their untranslated messages carry.
    const std::string_view words = error.what();
    if (words.find("timeout expired") != std::string_view::npos) return logged(error, kCloudNotAnswering);
    if (words.find("password authentication failed") != std::string_view::npos)
        return logged(error, "la base en la nube no aceptó el usuario o la contraseña");
    return logged(error, "no se pudo conectar con la base en la nube");
}

}  // namespace tarvel
