#pragma once

#include <string>

#include "application/ports/clock.hpp"

namespace tarvel {

class DateTimeFormatter {
public:
    virtual ~DateTimeFormatter() = default;
    // Local time as "%d/%m/%Y %H:%M"; empty for an instant the calendar cannot show.
    virtual std::string format_local_datetime(EpochMillis instant) const = 0;
};

}  // namespace tarvel
