// Date and time of day as the programs take them: accept_date gives YYMMDD,
// accept_time HHMMSShh. The clock is injected: the programs run on the
// system clock, the tests on a ManualClock that moves only when told to, or
// when a program waits on it, so no test ever sleeps.
#pragma once

#include <string>
#include <string_view>

namespace orv {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::string accept_date() = 0;  // YYMMDD
    virtual std::string accept_time() = 0;  // HHMMSShh
    // Lets a little time pass while a program waits for the clock.
    virtual void wait_briefly() = 0;
    // Hundredths of a second on a clock that never goes back, whatever the
    // time of day is set to: what timed messages are measured by.
    virtual long steady_hundredths() = 0;
    // Four-digit year of today, for the century of two-digit years.
    virtual int full_year() = 0;
};

class SystemClock : public Clock {
  public:
    std::string accept_date() override;
    std::string accept_time() override;
    void wait_briefly() override;
    long steady_hundredths() override;
    int full_year() override;
};

class ManualClock : public Clock {
  public:
    // date YYMMDD with its full year, time HHMMSShh
    ManualClock(std::string date, std::string time, int full_year = 0);
    std::string accept_date() override { return date_; }
    std::string accept_time() override;
    void wait_briefly() override { advance_hundredths(1); }
    // Time that passed, which setting the time of day does not change.
    long steady_hundredths() override { return waited_; }
    int full_year() override { return full_year_; }

    void set_time(const std::string& hhmmsshh);
    void advance_hundredths(long n);
    long waited_hundredths() const { return waited_; }

  private:
    std::string date_;
    long hundredths_ = 0;  // since midnight
    int full_year_;
    long waited_ = 0;
};

// A time of day HHMMSShh as hundredths of a second since midnight.
long hundredths_of_day(std::string_view hhmmsshh);

// The clock's now as "YYYY-MM-DD HH:MM:SS", for logs and kept documents.
std::string timestamp(Clock& clock);
// The same instant to the hundredth, as "YYYYMMDD-HHMMSShh": sorts by time
// and makes a file name.
std::string compact_timestamp(Clock& clock);

}  // namespace orv
