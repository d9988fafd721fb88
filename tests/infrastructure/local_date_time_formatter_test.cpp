/*
 * Checks that format_local_datetime turns milliseconds since the epoch into day/month/year
 * hour:minute in the zone named by TZ, dropping seconds. It returns an empty string past the last
 * four-digit year and at either limit of EpochMillis. The fixture saves TZ before each test and
 * restores it after, and use_zone switches zones between cases, so each case runs in the zone it
 * names.
 */
#include "infrastructure/platform/local_date_time_formatter.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace tarvel {
namespace {

// POSIX rules rather than zone names, so the cases do not depend on the machine's time-zone database.
constexpr const char* utc = "UTC0";
// Both of these rules carry summer time, so the cases can cross a change of offset.
constexpr const char* new_york = "EST5EDT,M3.2.0,M11.1.0";
constexpr const char* madrid = "CET-1CEST,M3.5.0,M10.5.0/3";

class LocalDateTimeFormatterTest : public ::testing::Test {
  protected:
    // TZ may be unset; the optional then stays empty and TearDown unsets it again instead of
    // leaving a value behind.
    void SetUp() override {
        if (const char* zone = std::getenv("TZ")) saved_zone_ = zone;
    }
    void TearDown() override {
        if (saved_zone_) {
            setenv("TZ", saved_zone_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        // tzset makes the C library reread TZ; without it the restored zone might not take effect
        // for the tests that follow.
        tzset();
    }
    static void use_zone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

  private:
    std::optional<std::string> saved_zone_;
};

TEST_F(LocalDateTimeFormatterTest, WritesLocalTimeWithTheOffsetInForceAtTheInstant) {
    struct Case {
        const char* name;
        const char* zone;
        EpochMillis instant;
        std::string expected;
    };
    // Worked numbers: the second case is 59'999 ms after the first, so both fall in the same
    // minute. -1 must floor to the minute before the epoch rather than truncate toward it. The two
    // Madrid pairs are each 60'000 ms apart, yet they read 01:59 then 03:00, and 02:59 then 02:00,
    // as the offset changes.
    const Case cases[] = {
        {"known instant in UTC", utc, 1'709'647'620'000, "05/03/2024 14:07"},
        {"seconds and milliseconds dropped", utc, 1'709'647'679'999, "05/03/2024 14:07"},
        {"epoch west of UTC is still 1969", new_york, 0, "31/12/1969 19:00"},
        {"a millisecond before 1970 rounds down", utc, -1, "31/12/1969 23:59"},
        {"winter, one hour ahead", madrid, 1'709'647'620'000, "05/03/2024 15:07"},
        {"last minute before summer time", madrid, 1'711'846'740'000, "31/03/2024 01:59"},
        {"first minute of summer time", madrid, 1'711'846'800'000, "31/03/2024 03:00"},
        {"last minute of summer time", madrid, 1'729'990'740'000, "27/10/2024 02:59"},
        {"winter again, the hour repeats", madrid, 1'729'990'800'000, "27/10/2024 02:00"},
        {"summer in New York", new_york, 1'720'000'000'000, "03/07/2024 05:46"},
        {"single digits are zero-padded", utc, 1'104'541'260'000, "01/01/2005 01:01"},
        {"last minute a four-digit year holds", utc, 253'402'300'799'999, "31/12/9999 23:59"},
        {"year 10000 is out of range", utc, 253'402'300'800'000, ""},
        {"largest instant", utc, std::numeric_limits<EpochMillis>::max(), ""},
        {"smallest instant", utc, std::numeric_limits<EpochMillis>::min(), ""},
    };
    // One formatter serves every zone, so it must read TZ at each call rather than when it is
    // built.
    const LocalDateTimeFormatter formatter;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        use_zone(c.zone);
        EXPECT_EQ(formatter.format_local_datetime(c.instant), c.expected);
    }
}

}  // namespace
}  // namespace tarvel
