#pragma once

#include <memory>

#include "application/ports/cloud_user_directory.hpp"
#include "support/call_gate.hpp"

namespace tarvel::testing {

// Lets a test hold a listing of the cloud users open, to see whether another pull gets in meanwhile.
class GatedCloudUsers : public CloudUserDirectory, public CallGate {
  public:
    explicit GatedCloudUsers(std::shared_ptr<CloudUserDirectory> inner) : inner_(std::move(inner)) {}
    Result<std::optional<User>> find_cloud_user_by_username(std::string_view name) override {
        return inner_->find_cloud_user_by_username(name);
    }
    Result<std::optional<User>> find_cloud_user_by_id(std::int64_t id) override {
        return inner_->find_cloud_user_by_id(id);
    }
    Result<std::vector<User>> list_cloud_users_by_business(std::string_view business_id) override {
        pass();
        return inner_->list_cloud_users_by_business(business_id);
    }

  private:
    std::shared_ptr<CloudUserDirectory> inner_;
};

}  // namespace tarvel::testing
