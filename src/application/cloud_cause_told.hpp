#pragma once

#include <string>
#include <string_view>

#include "domain/result.hpp"

namespace tarvel {

// The cloud's own failures carry their cause in Spanish (the cloud does not answer, refuses the user…),
// which tells the person more than the general message: it is the answer, after what could not be done
// ("No se pudo iniciar sesión").
template <class T>
Result<T> cloud_cause_told(Result<T> looked_up, std::string_view not_done) {
    if (looked_up || looked_up.error().kind() != AppError::Kind::Internal) return looked_up;
    return std::unexpected(AppError::validation(std::string(not_done) + ": " + looked_up.error().text() +
                                                ". Inténtalo de nuevo."));
}

}  // namespace tarvel
