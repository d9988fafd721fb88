#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "application/ports/opener.hpp"

namespace tarvel {

// Records the folders it was asked to show; answers `failure` when a test sets one.
class FakeOpener : public Opener {
  public:
    std::expected<void, std::string> open_folder(const std::string& path) override {
        std::lock_guard lock(mutex_);
        opened.push_back(path);
        if (failure) return std::unexpected(*failure);
        return {};
    }

    std::vector<std::string> opened;
    std::optional<std::string> failure;

  private:
    std::mutex mutex_;
};

}  // namespace tarvel
