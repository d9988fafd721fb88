/*
 * Builds time-ordered version-7 UUID text. A sequence turns clock readings into strictly rising
 * (millisecond, 42-bit counter) stamps under its mutex. A formatter packs each stamp with 32
 * random tail bits into the 8-4-4-4-12 hex form. The generator joins the two, by default on the
 * system clock and the one process-wide sequence.
 */
#include "infrastructure/platform/uuid_v7_id_generator.hpp"

#include <array>
#include <utility>

#include "infrastructure/platform/sodium_random.hpp"
#include "infrastructure/platform/system_clock.hpp"

namespace tarvel {
namespace {

constexpr std::uint64_t timestamp_mask = (std::uint64_t{1} << 48) - 1;

// The top counter bit starts at 0 so a millisecond has room for at least 2^41 ids before it overflows.
std::uint64_t fresh_counter() {
    std::array<std::uint8_t, 8> bytes{};
    fill_random_bytes(bytes);
    std::uint64_t value = 0;
    for (const auto byte : bytes) value = (value << 8) | byte;
    return value & ((std::uint64_t{1} << 41) - 1);
}

std::uint32_t random_tail() {
    std::array<std::uint8_t, 4> bytes{};
    fill_random_bytes(bytes);
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

}  // namespace

UuidV7Stamp UuidV7Sequence::next(EpochMillis now) {
    // The 48-bit field cannot hold an instant before 1970.
    if (now < 0) now = 0;
    std::lock_guard lock(mutex_);
    // A later millisecond restarts with a fresh random counter. A reading equal to or before the
    // last one, as after the clock steps back, keeps the last millisecond and bumps its counter,
    // so stamps never go down.
    if (!last_ || now > last_->millis) {
        last_ = UuidV7Stamp{now, fresh_counter()};
    } else if (last_->counter + 1 < counter_limit) {
        ++last_->counter;
    } else {
        // When the counter would reach 2^42, the stamp moves one millisecond past the last one,
        // ahead of the clock, rather than wrap.
        last_ = UuidV7Stamp{last_->millis + 1, fresh_counter()};
    }
    return *last_;
}

UuidV7Sequence& UuidV7Sequence::process_wide() {
    static UuidV7Sequence sequence;
    return sequence;
}

EntityId format_uuid_v7(UuidV7Stamp stamp, std::uint32_t random_tail) {
    const std::uint64_t millis = static_cast<std::uint64_t>(stamp.millis) & timestamp_mask;
    const std::uint64_t counter = stamp.counter & (UuidV7Sequence::counter_limit - 1);
    // The high word holds 48 timestamp bits, version 7 in bits 12 to 15, and the counter's top 12
    // bits. The low word holds variant 10, the counter's lower 30 bits and the 32 random bits. For
    // example, counter 2^30 puts 1 in the high word's last nibble and 0 in the low word's counter
    // field.
    const std::uint64_t high = (millis << 16) | (std::uint64_t{0x7} << 12) | (counter >> 30);
    const std::uint64_t low =
        (std::uint64_t{0b10} << 62) | ((counter & ((std::uint64_t{1} << 30) - 1)) << 32) | random_tail;

    static constexpr char digits[] = "0123456789abcdef";
    EntityId text;
    text.reserve(36);
    const auto put = [&](std::uint64_t word, int from_nibble, int to_nibble) {
        for (int nibble = from_nibble; nibble < to_nibble; ++nibble)
            text += digits[(word >> (60 - 4 * nibble)) & 0xF];
    };
    put(high, 0, 8);
    text += '-';
    put(high, 8, 12);
    text += '-';
    put(high, 12, 16);
    text += '-';
    put(low, 0, 4);
    text += '-';
    put(low, 4, 16);
    return text;
}

UuidV7IdGenerator::UuidV7IdGenerator()
    : UuidV7IdGenerator(std::make_shared<SystemClock>(), UuidV7Sequence::process_wide()) {}

UuidV7IdGenerator::UuidV7IdGenerator(std::shared_ptr<const Clock> clock, UuidV7Sequence& sequence)
    : clock_(std::move(clock)), sequence_(sequence) {}

EntityId UuidV7IdGenerator::new_id() {
    const UuidV7Stamp stamp = sequence_.next(clock_->now_ms());
    return format_uuid_v7(stamp, random_tail());
}

}  // namespace tarvel
