// timed_pause: keeps a message on the screen for n whole seconds, counted
// from the time of day rounded to the second, and goes on without waiting
// for a key. The wait itself runs on the steady clock, so a message lasts
// its seconds also when the time of day is set back or forward meanwhile.
#pragma once

#include "runtime/base/clock.h"

namespace orv {

void timed_pause(Clock& clock, int seconds);

}  // namespace orv
