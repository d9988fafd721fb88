/*
 * Gives each AppError kind a debug name, the code the page receives and a fixed Spanish message,
 * all held in one table indexed by the kind's value. user_message and debug_string use that table
 * except for kinds that carry their own text or a wait. to_error_response pairs the code with the
 * user message for a failed command.
 */
#include "domain/app_error.hpp"

#include <array>
#include <cstdio>

#include "domain/log.hpp"

namespace tarvel {
namespace {

struct KindInfo {
    std::string_view name;
    std::string_view code;
    std::string_view message;
};

// One row per Kind in declaration order, because info indexes by the enum's integer value; a new
// kind needs a row at the same place and a larger size. Empty messages belong to kinds whose
// message is built from the error itself, and DiskFull deliberately shares the code validation.
constexpr std::array<KindInfo, 10> kKinds{{
    {"InvalidCredentials", "invalid_credentials", "Usuario o contraseña incorrectos."},
    {"AccountDisabled", "account_disabled", "Esta cuenta está desactivada. Consulta con un administrador."},
    {"NotAuthenticated", "not_authenticated", "Inicia sesión para continuar."},
    {"Forbidden", "forbidden", "No tienes permiso para esta acción."},
    {"WebOnly", "web_only", "Este usuario administra el sistema desde la web."},
    {"OtherBusiness", "other_business",
     "Este equipo pertenece a otro negocio. Ingresa con un usuario de este negocio."},
    {"Validation", "validation", ""},
    {"TooManyAttempts", "too_many_attempts", ""},
    {"Internal", "internal", "Ocurrió un error inesperado. Inténtalo de nuevo."},
    {"DiskFull", "validation", ""},
}};

const KindInfo& info(AppError::Kind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

std::string too_many_attempts_message(std::int64_t seconds) {
    std::string text = "Demasiados intentos fallidos. Inténtalo de nuevo en ";
    if (seconds >= 60) {
        // Minutes round up so the wait is never understated: 60 seconds gives 1 minuto, 61 gives 2
        // minutos, and anything under 60 is told in seconds.
        const std::int64_t minutes = seconds / 60 + (seconds % 60 != 0 ? 1 : 0);
        text += std::to_string(minutes);
        text += minutes == 1 ? " minuto." : " minutos.";
    } else {
        text += std::to_string(seconds);
        text += " segundos.";
    }
    return text;
}

// Quoted like a debug print: backslash escapes for quotes, backslashes and control characters.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    char escape[12];
                    std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(c));
                    out += escape;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace

std::string_view AppError::code() const { return info(kind_).code; }

std::string AppError::user_message() const {
    switch (kind_) {
        case Kind::Validation:
        case Kind::DiskFull: return text_;
        case Kind::TooManyAttempts: return too_many_attempts_message(retry_after_secs_);
        default: return std::string(info(kind_).message);
    }
}

std::string AppError::debug_string() const {
    const std::string name(info(kind_).name);
    switch (kind_) {
        case Kind::Validation:
        case Kind::DiskFull:
        // Only the kinds that hold text show it, quoted so that line breaks and quotes inside it
        // stay on one line.
        case Kind::Internal: return name + "(" + quoted(text_) + ")";
        case Kind::TooManyAttempts:
            return name + " { retry_after_secs: " + std::to_string(retry_after_secs_) + " }";
        default: return name;
    }
}

ErrorResponse to_error_response(AppError error) {
    if (error.kind() == AppError::Kind::Internal) log_line("error interno: " + error.text());
    return ErrorResponse{std::string(error.code()), error.user_message()};
}

}  // namespace tarvel
