/*
 * Every method takes the mutex, so `admit` checks and sets `trying_` in one step. While the
 * silence lasts, one caller gets `Trying` and the rest get `Refused` until `tried` is called.
 */
#include "infrastructure/printer/printing_system_silence.hpp"

namespace tarvel {

PrintingSystemSilence::Admission PrintingSystemSilence::admit() {
    std::lock_guard lock(mutex_);
    // Once the memory has run out, every call is admitted, even while a trying call is still under
    // way.
    if (!silent_until_ || Clock::now() >= *silent_until_) return Admission::Admitted;
    if (trying_) return Admission::Refused;
    trying_ = true;
    return Admission::Trying;
}

void PrintingSystemSilence::tried() {
    std::lock_guard lock(mutex_);
    trying_ = false;
}

void PrintingSystemSilence::found_silent() {
    std::lock_guard lock(mutex_);
    silent_until_ = Clock::now() + memory_;
}

void PrintingSystemSilence::found_answering() {
    std::lock_guard lock(mutex_);
    silent_until_.reset();
}

}  // namespace tarvel
