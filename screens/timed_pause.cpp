#include "screens/timed_pause.h"

namespace orv {

namespace {

constexpr long kDayHundredths = 24L * 3600 * 100;

}  // namespace

// The message stays until the time of day, rounded to the second, reaches
// the start's rounded time plus n seconds; a target past midnight is at
// once in the past, so the pause ends at once. How long that is, is taken
// from the time of day once, at the start, and then counted on the steady
// clock: setting the clock meanwhile neither stretches nor cuts a message.
void timed_pause(Clock& clock, int seconds) {
    long now = hundredths_of_day(clock.accept_time());
    long target = (now + 50) / 100 * 100 + seconds * 100L;
    if (target >= kDayHundredths) return;
    long end = clock.steady_hundredths() + (target - 50 - now);
    while (clock.steady_hundredths() < end) clock.wait_briefly();
}

}  // namespace orv
