/*
 * Gives the date and time as fixed-width digit strings, from the system or from a clock moved by
 * hand. The manual clock keeps its time of day as hundredths since midnight and formats it when
 * asked. The two timestamp functions cut their parts out of those strings by position, so the
 * widths must not change.
 */
#include "runtime/base/clock.h"

#include <sys/time.h>
#include <time.h>

#include <cstdio>

namespace orv {

std::string SystemClock::accept_date() {
    time_t now = ::time(nullptr);
    struct tm tm;
    ::localtime_r(&now, &tm);
    char buf[32];
    // tm_year counts from 1900 and tm_mon from 0: March 2026 is 126 and 2, giving "2603".
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

std::string SystemClock::accept_time() {
    struct timeval tv;
    ::gettimeofday(&tv, nullptr);
    struct tm tm;
    ::localtime_r(&tv.tv_sec, &tm);
    char buf[32];
    // Microseconds are cut, not rounded, to hundredths: 987654 gives 98.
    std::snprintf(buf, sizeof buf, "%02d%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(tv.tv_usec / 10000));
    return buf;
}

void SystemClock::wait_briefly() {
    struct timespec ts {
        0, 10 * 1000 * 1000
    };
    ::nanosleep(&ts, nullptr);
}

long SystemClock::steady_hundredths() {
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long>(ts.tv_sec) * 100 + ts.tv_nsec / 10000000;
}

int SystemClock::full_year() {
    time_t now = ::time(nullptr);
    struct tm tm;
    ::localtime_r(&now, &tm);
    return tm.tm_year + 1900;
}

ManualClock::ManualClock(std::string date, std::string time, int full_year)
    : date_(std::move(date)), full_year_(full_year) {
    set_time(time);
    // Zero means no year was given, and the date's own is put in the 2000s: "990101" gives 2099.
    if (full_year_ == 0) full_year_ = 2000 + std::stoi(date_.substr(0, 2));
}

void ManualClock::set_time(const std::string& t) {
    hundredths_ = hundredths_of_day(t);
}

void ManualClock::advance_hundredths(long n) {
    // Wraps at midnight: 8639999 plus 2 gives 1. The waited total below does not wrap.
    hundredths_ = (hundredths_ + n) % (24L * 3600 * 100);
    waited_ += n;
}

std::string ManualClock::accept_time() {
    long h = hundredths_;
    char buf[32];
    // For example 4950789 gives 13, 45, 07 and 89, so "13450789".
    std::snprintf(buf, sizeof buf, "%02ld%02ld%02ld%02ld", h / 360000, h / 6000 % 60, h / 100 % 60,
                  h % 100);
    return buf;
}

long hundredths_of_day(std::string_view hhmmsshh) {
    // Characters are taken by position with no check, so the text must hold at least eight digits.
    auto two = [&](size_t at) { return (hhmmsshh[at] - '0') * 10L + (hhmmsshh[at + 1] - '0'); };
    return ((two(0) * 60 + two(2)) * 60 + two(4)) * 100 + two(6);
}

std::string timestamp(Clock& clock) {
    std::string d = clock.accept_date(), t = clock.accept_time();
    return std::to_string(clock.full_year()) + "-" + d.substr(2, 2) + "-" + d.substr(4, 2) + " " +
           t.substr(0, 2) + ":" + t.substr(2, 2) + ":" + t.substr(4, 2);
}

std::string compact_timestamp(Clock& clock) {
    std::string d = clock.accept_date(), t = clock.accept_time();
    return std::to_string(clock.full_year()) + d.substr(2, 4) + "-" + t.substr(0, 8);
}

}  // namespace orv
