/*
 * Tests UuidV7IdGenerator, which writes version-7 UUID strings from a clock reading and a
 * UuidV7Sequence that keeps the last millisecond used and a counter. The helpers read a generated
 * string back into its 16 bytes, its 48-bit timestamp and its 42-bit counter, so each test can
 * check the bit layout and ordering. Most tests inject a FakeClock and their own sequence to steer
 * the timestamp and counter. The shape test and the thread test use default-constructed
 * generators. The thread test expects no repeats across four threads.
 */
#include "infrastructure/platform/uuid_v7_id_generator.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_clock.hpp"

namespace tarvel {
namespace {

// Reads the 32 hex digits, skipping dashes, into 16 bytes. Even digit positions fill a byte's high
// nibble and odd ones its low nibble, so "01" becomes byte 0x01. Comparing these arrays checks
// that string order and byte order agree.
std::array<std::uint8_t, 16> uuid_bytes(const std::string& text) {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '-') continue;
        const std::uint8_t nibble = static_cast<std::uint8_t>(std::stoi(text.substr(i, 1), nullptr, 16));
        bytes[next / 2] = static_cast<std::uint8_t>(bytes[next / 2] | (next % 2 == 0 ? nibble << 4 : nibble));
        ++next;
    }
    return bytes;
}

// The timestamp is the first 12 hex digits: the 8 before the dash at position 8 and the 4 after
// it, read as 48 bits of milliseconds.
EpochMillis timestamp_of(const std::string& id) {
    return std::stoll(id.substr(0, 8) + id.substr(9, 4), nullptr, 16);
}

// The counter's high 12 bits sit after the version digit, its low 30 bits after the two variant bits.
std::uint64_t counter_of(const std::string& id) {
    // Positions 15 to 17 are the three digits after the version digit at 14, giving the counter's
    // top 12 bits.
    const std::uint64_t high = std::stoull(id.substr(15, 3), nullptr, 16);
    // Digits 19–22 and 24–27 make 32 bits. The mask drops the top two, which are the variant bits,
    // leaving the 30 counter bits.
    const std::uint64_t low =
        std::stoull(id.substr(19, 4) + id.substr(24, 4), nullptr, 16) & ((1ULL << 30) - 1);
    return (high << 30) | low;
}

// Checks the 8-4-4-4-12 layout in lowercase hex. The version digit at position 14 must be 7. The
// variant digit at 19 must be 8, 9, a or b, which are exactly the digits whose top two bits are
// 10.
void expect_shape(const std::string& id) {
    SCOPED_TRACE(id);
    ASSERT_EQ(id.size(), 36u);
    for (std::size_t i = 0; i < id.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(id[i], '-');
        } else {
            EXPECT_TRUE((id[i] >= '0' && id[i] <= '9') || (id[i] >= 'a' && id[i] <= 'f'))
                << "position " << i + 1;
        }
    }
    EXPECT_EQ(id[14], '7');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
}

class UuidV7Test : public ::testing::Test {
  protected:
    // A fixed millisecond that every fixture's FakeClock starts at.
    static constexpr EpochMillis start = 1'709'647'620'123;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(start);
};

TEST_F(UuidV7Test, SystemGeneratedIdsHaveTheVersion7Shape) {
    UuidV7IdGenerator generator;
    for (int i = 0; i < 50; ++i) expect_shape(generator.new_id());
}

TEST_F(UuidV7Test, LaysTimestampVersionCounterAndVariantOutBitForBit) {
    // The sequence holds counter - 1 for the millisecond the clock reads, so the next id uses
    // counter itself. 0xabc fills the three digits after the version digit. 0x12345678 has the top
    // two of its 32 bits clear, so setting the variant bits 10 turns its leading 1 into 9, giving
    // 9234-5678.
    const std::uint64_t counter = (0xabcULL << 30) | 0x12345678ULL;
    UuidV7Sequence sequence(UuidV7Stamp{0x0123456789ab, counter - 1});
    clock->set(0x0123456789ab);
    UuidV7IdGenerator generator(clock, sequence);

    const std::string id = generator.new_id();

    expect_shape(id);
    // Only the first 28 characters are compared; the last 8 hex digits are not checked here.
    EXPECT_EQ(id.substr(0, 28), "01234567-89ab-7abc-9234-5678");
}

// With the clock frozen, five ids share the 13-character timestamp prefix, and each counter is one
// more than the one before.
TEST_F(UuidV7Test, IdsOfOneMillisecondSortInCreationOrderWithTheSameTimestamp) {
    UuidV7Sequence sequence;
    UuidV7IdGenerator generator(clock, sequence);

    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(generator.new_id());

    for (std::size_t i = 1; i < ids.size(); ++i) {
        SCOPED_TRACE(ids[i]);
        EXPECT_LT(ids[i - 1], ids[i]);
        // Lowercase hex sorts in the same order as the values it writes, so byte order must match
        // string order.
        EXPECT_LT(uuid_bytes(ids[i - 1]), uuid_bytes(ids[i]));
        EXPECT_EQ(ids[i].substr(0, 13), ids[0].substr(0, 13));
        EXPECT_EQ(counter_of(ids[i]), counter_of(ids[i - 1]) + 1);
    }
    EXPECT_EQ(timestamp_of(ids[0]), start);
    // A fresh counter leaves its top bit clear so the millisecond has room to count.
    EXPECT_LT(counter_of(ids[0]), 1ULL << 41);
}

// When the clock goes back, the generator keeps the last millisecond it used and counts on there,
// so ids keep rising. Once the clock passes that millisecond again, a new timestamp starts a fresh
// counter.
TEST_F(UuidV7Test, ClockGoingBackKeepsTheLastMillisecondAndCountsOn) {
    UuidV7Sequence sequence;
    UuidV7IdGenerator generator(clock, sequence);
    const std::string before = generator.new_id();

    // Sixty seconds back: the timestamp stays start and the counter goes up by one.
    clock->set(start - 60'000);
    const std::string after = generator.new_id();

    EXPECT_LT(before, after);
    EXPECT_EQ(timestamp_of(after), start);
    EXPECT_EQ(counter_of(after), counter_of(before) + 1);

    // start + 1 is newer than the kept millisecond, so the timestamp moves and the counter starts
    // fresh below 2^41.
    clock->set(start + 1);
    const std::string later = generator.new_id();
    EXPECT_LT(after, later);
    EXPECT_EQ(timestamp_of(later), start + 1);
    EXPECT_LT(counter_of(later), 1ULL << 41);
}

TEST_F(UuidV7Test, CounterOverflowMovesToTheNextMillisecondWithAFreshCounter) {
    // Starting one below counter_limit makes the next step reach the limit, which moves the id to
    // start + 1 even though the clock still reads start.
    UuidV7Sequence sequence(UuidV7Stamp{start, UuidV7Sequence::counter_limit - 1});
    UuidV7IdGenerator generator(clock, sequence);
    // Built from the same stamp with ~0U as the other argument; the overflowed id must still sort
    // after it.
    const std::string last_of_start =
        format_uuid_v7(UuidV7Stamp{start, UuidV7Sequence::counter_limit - 1}, ~0U);

    const std::string overflowed = generator.new_id();
    const std::string next = generator.new_id();

    EXPECT_LT(last_of_start, overflowed);
    EXPECT_EQ(timestamp_of(overflowed), start + 1);
    EXPECT_LT(counter_of(overflowed), 1ULL << 41);
    // The clock still reads `start`, behind the moved millisecond: the counter goes on there.
    EXPECT_EQ(timestamp_of(next), start + 1);
    EXPECT_EQ(counter_of(next), counter_of(overflowed) + 1);
}

TEST_F(UuidV7Test, ClockBefore1970GivesTimestampZero) {
    UuidV7Sequence sequence;
    // A reading of -5000 ms lies before 1970 and must give an all-zero timestamp field.
    clock->set(-5'000);
    UuidV7IdGenerator generator(clock, sequence);

    const std::string id = generator.new_id();

    expect_shape(id);
    EXPECT_EQ(id.substr(0, 13), "00000000-0000");
}

// Four threads each make their own default generator and 2000 ids. The jthreads join when the
// inner block ends, before anything is read. Every id must be new across all threads, and each
// thread's own ids must rise.
TEST_F(UuidV7Test, ThreadsSharingTheProcessSequenceNeverRepeatAndEachSeesRisingIds) {
    constexpr int threads = 4;
    constexpr int per_thread = 2000;
    std::vector<std::vector<std::string>> made(threads);
    {
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&made, t] {
                UuidV7IdGenerator generator;
                for (int i = 0; i < per_thread; ++i) made[t].push_back(generator.new_id());
            });
        }
    }
    std::set<std::string> seen;
    for (const auto& ids : made) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // set::insert returns false in .second for a value already present, which marks a
            // repeat.
            EXPECT_TRUE(seen.insert(ids[i]).second) << "repeated " << ids[i];
            if (i > 0) {
                EXPECT_LT(ids[i - 1], ids[i]);
            }
        }
    }
}

}  // namespace
}  // namespace tarvel
