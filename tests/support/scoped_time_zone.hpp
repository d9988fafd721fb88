#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace tarvel::testing {

// Sets the process's time zone for one test and puts the old one back; a POSIX rule, so the machine's
// zone database does not matter.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* saved = std::getenv("TZ")) saved_ = saved;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
    ~ScopedTimeZone() {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

  private:
    std::optional<std::string> saved_;
};

// Bogotá's offset all year: five hours behind UTC, no summer time.
inline constexpr const char* BOGOTA = "<-05>5";

}  // namespace tarvel::testing
