#include "infrastructure/platform/local_date_time_formatter.hpp"

#include <ctime>

namespace tarvel {

std::string LocalDateTimeFormatter::format_local_datetime(EpochMillis instant) const {
    // Floor, not truncate: the last millisecond before a minute still belongs to that minute.
    EpochMillis seconds = instant / 1000;
    if (instant % 1000 < 0) --seconds;
    const std::time_t time = static_cast<std::time_t>(seconds);

    std::tm local{};
    if (localtime_r(&time, &local) == nullptr) return {};
    // The text has a four-digit year; a year it cannot hold is outside the range shown.
    const int year = local.tm_year + 1900;
    if (year < 0 || year > 9999) return {};

    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%d/%m/%Y %H:%M", &local);
    return std::string(text, length);
}

}  // namespace tarvel
