#pragma once

#include <mutex>
#include <optional>

#include "application/ports/clock.hpp"

namespace tarvel {

// When the automatic copy was last left undone because it would have left the disk without room for the
// sales, until a later pass finds nothing left undone. Written by the copy thread, read by the settings
// page's listing.
class SkippedLocalCopy {
  public:
    void note(EpochMillis when) {
        const std::lock_guard lock(mutex_);
        when_ = when;
    }
    void clear() {
        const std::lock_guard lock(mutex_);
        when_.reset();
    }
    std::optional<EpochMillis> when() const {
        const std::lock_guard lock(mutex_);
        return when_;
    }

  private:
    mutable std::mutex mutex_;
    std::optional<EpochMillis> when_;
};

}  // namespace tarvel
