#pragma once

#include "application/ports/date_time_formatter.hpp"

namespace tarvel {

// Local time of the process's time zone (TZ, else the system's), with the offset in force at the instant.
class LocalDateTimeFormatter : public DateTimeFormatter {
  public:
    std::string format_local_datetime(EpochMillis instant) const override;
};

}  // namespace tarvel
