#pragma once

#include <optional>
#include <string_view>

#include "application/ports/business_repository.hpp"
#include "domain/result.hpp"

namespace tarvel {

// The businesses of the cloud database, when it is configured.
class CloudBusinessRepository {
public:
    virtual ~CloudBusinessRepository() = default;
    virtual Result<std::optional<Business>> get_cloud_business(std::string_view business_id) = 0;
};

}  // namespace tarvel
