#pragma once

#include "domain/app_error.hpp"
#include "presentation/json.hpp"

namespace tarvel {

// {"code": …, "message": …}, in that order.
Json to_json(const ErrorResponse& response);

}  // namespace tarvel
