#include "screens/timed_pause.h"

#include <cstdio>

namespace orv {

std::string rounded_time(const std::string& t) {
    long hundredths = ((std::stol(t.substr(0, 2)) * 60 + std::stol(t.substr(2, 2))) * 60 +
                       std::stol(t.substr(4, 2))) *
                          100 +
                      std::stol(t.substr(6, 2)) + 50;
    long seconds = hundredths / 100 % (24L * 3600);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02ld%02ld%02ld00", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return buf;
}

std::string pause_target(const std::string& start, int n) {
    std::string r = rounded_time(start);
    int hour = std::stoi(r.substr(0, 2));
    int minute = std::stoi(r.substr(2, 2));
    int second = std::stoi(r.substr(4, 2)) + n;
    while (second > 59) {
        second -= 60;
        minute += 1;
    }
    if (minute > 59) {
        if (hour == 23) {
            hour = 0;
            minute = 0;
        } else {
            minute -= 60;
            hour += 1;
        }
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d00", hour, minute, second);
    return buf;
}

void timed_pause(Clock& clock, int seconds) {
    std::string target = pause_target(clock.accept_time(), seconds);
    while (rounded_time(clock.accept_time()) < target) clock.wait_briefly();
}

}  // namespace orv
