#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "application/ports/clock.hpp"
#include "application/ports/id_generator.hpp"

namespace tarvel {

// The time and counter fields of one version-7 UUID.
struct UuidV7Stamp {
    EpochMillis millis = 0;
    std::uint64_t counter = 0;  // 42 bits
    bool operator==(const UuidV7Stamp&) const = default;
};

// The last millisecond used and its counter. Ids sort in creation order only if every generator of the
// process draws from one sequence, hence `process_wide`.
class UuidV7Sequence {
  public:
    static constexpr std::uint64_t counter_limit = std::uint64_t{1} << 42;

    // Empty: the first stamp takes the current millisecond with a fresh random counter.
    UuidV7Sequence() = default;
    // Continues after a stamp already handed out.
    explicit UuidV7Sequence(UuidV7Stamp last) : last_(last) {}

    // The next stamp for a clock reading; never equal to or below the previous one.
    UuidV7Stamp next(EpochMillis now);

    static UuidV7Sequence& process_wide();

  private:
    std::mutex mutex_;
    std::optional<UuidV7Stamp> last_;
};

// The 36-character lower-case text of a version-7 UUID with the given stamp and 32 random tail bits.
EntityId format_uuid_v7(UuidV7Stamp stamp, std::uint32_t random_tail);

// Version-7 UUIDs from the system clock (or a given one) and the process-wide sequence (or a given one).
class UuidV7IdGenerator : public IdGenerator {
  public:
    UuidV7IdGenerator();
    UuidV7IdGenerator(std::shared_ptr<const Clock> clock, UuidV7Sequence& sequence);

    EntityId new_id() override;

  private:
    std::shared_ptr<const Clock> clock_;
    UuidV7Sequence& sequence_;
};

}  // namespace tarvel
