// timed_pause: keeps a message on the screen for n whole seconds, on the
// time of day rounded to the nearest second. A pause that would run past
// midnight ends at once, as the target then lies in the past.
#pragma once

#include <string>

#include "runtime/clock.h"

namespace orv {

// The target time (HHMMSS00) of a pause of n seconds started at hhmmsshh.
std::string pause_target(const std::string& hhmmsshh, int seconds);
// The time rounded to the nearest second, HHMMSS00.
std::string rounded_time(const std::string& hhmmsshh);
void timed_pause(Clock& clock, int seconds);

}  // namespace orv
