#include "infrastructure/postgres/connection_string.hpp"

#include <libpq-fe.h>

#include <string>

namespace tarvel {

Result<void> check_connection_string(std::string_view connection_string) {
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(std::string(connection_string).c_str(), &message);
    if (options == nullptr) {
        // libpq's message quotes pieces of the string, so only the fact of the failure is kept.
        if (message != nullptr) PQfreemem(message);
        return std::unexpected(AppError::internal("la cadena de conexión de la base de datos en la nube no es válida"));
    }
    PQconninfoFree(options);
    return {};
}

}  // namespace tarvel
