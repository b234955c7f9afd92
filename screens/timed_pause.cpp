#include "screens/timed_pause.h"

namespace orv {

void timed_pause(Clock& clock, int seconds) {
    long end = clock.steady_hundredths() + seconds * 100L;
    while (clock.steady_hundredths() < end) clock.wait_briefly();
}

}  // namespace orv
