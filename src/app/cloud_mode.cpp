/*
 * Chooses the mode in priority order: a non-blank POS_API_URL means WebApi, and no database URL
 * means LocalOnly. Otherwise the mode is CloudDatabase once each present connection string passes
 * its check.
 */
#include "app/cloud_mode.hpp"

#include "infrastructure/postgres/connection_string.hpp"

namespace tarvel {

Result<CloudMode> decide_cloud_mode(const Configuration& configuration, const CloudSettings& cloud) {
    if (configuration.non_blank_env("POS_API_URL")) return CloudMode::WebApi;
    if (!cloud.database_url) return CloudMode::LocalOnly;
    TRY_VOID(check_connection_string(*cloud.database_url));
    if (cloud.database_url_unpooled) TRY_VOID(check_connection_string(*cloud.database_url_unpooled));
    return CloudMode::CloudDatabase;
}

}  // namespace tarvel
