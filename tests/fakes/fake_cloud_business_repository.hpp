/*
 * Answers cloud business lookups from a map keyed by business id; put adds or replaces one, and an
 * unknown id gives an empty optional rather than an error. No failure can be set.
 */
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "application/ports/cloud_business_repository.hpp"

namespace tarvel {

// Cloud businesses in memory by id.
class FakeCloudBusinessRepository : public CloudBusinessRepository {
public:
    Result<std::optional<Business>> get_cloud_business(std::string_view business_id) override {
        std::lock_guard lock(mutex_);
        const auto found = businesses_.find(std::string(business_id));
        if (found == businesses_.end()) return std::optional<Business>{};
        return found->second;
    }

    void put(const Business& business) {
        std::lock_guard lock(mutex_);
        // A second put with the same id replaces the first.
        businesses_[business.id] = business;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, Business> businesses_;
};

}  // namespace tarvel
