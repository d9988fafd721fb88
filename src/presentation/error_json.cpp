/*
 * Writes an error response as the JSON object the page receives.
 */
#include "presentation/error_json.hpp"

namespace tarvel {

Json to_json(const ErrorResponse& response) {
    Json object = Json::object();
    object["code"] = response.code;
    object["message"] = response.message;
    return object;
}

}  // namespace tarvel
