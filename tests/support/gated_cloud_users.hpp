#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "application/ports/cloud_user_directory.hpp"

namespace tarvel::testing {

// Lets a test hold a listing of the cloud users open, to see whether another pull gets in meanwhile.
class GatedCloudUsers : public CloudUserDirectory {
  public:
    explicit GatedCloudUsers(std::shared_ptr<CloudUserDirectory> inner) : inner_(std::move(inner)) {}
    Result<std::optional<User>> find_cloud_user_by_username(std::string_view name) override {
        return inner_->find_cloud_user_by_username(name);
    }
    Result<std::optional<User>> find_cloud_user_by_id(std::int64_t id) override {
        return inner_->find_cloud_user_by_id(id);
    }
    Result<std::vector<User>> list_cloud_users_by_business(std::string_view business_id) override {
        std::unique_lock lock(mutex_);
        ++inside_;
        most_inside_ = std::max(most_inside_, inside_);
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        --inside_;
        lock.unlock();
        return inner_->list_cloud_users_by_business(business_id);
    }

    // Waits until some listing has begun (or two have, when asked), at most the given time.
    bool wait_inside(int count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return inside_ >= count; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int most_inside() const {
        std::lock_guard lock(mutex_);
        return most_inside_;
    }

  private:
    std::shared_ptr<CloudUserDirectory> inner_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int inside_ = 0;
    int most_inside_ = 0;
};

}  // namespace tarvel::testing
