// timed_pause: keeps a message on the screen for n whole seconds and goes
// on without waiting for a key. The seconds are counted on the steady
// clock, so a message lasts its seconds also across midnight or when the
// time of day is set back or forward meanwhile.
#pragma once

#include "runtime/clock.h"

namespace orv {

void timed_pause(Clock& clock, int seconds);

}  // namespace orv
