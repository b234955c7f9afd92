/*
 * Turns the timings collected in a Row into one line of a table drawn with bars and dashes. The
 * seconds stay in run order, because paired_ratio matches runs by position, and medians are worked
 * out only when asked for. The header and the rows repeat the same column widths, so a change to
 * one needs the other.
 */
#include "bench/table.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace orv::bench {

// Sorts a copy. An even count gives the mean of the middle two, so 1, 2, 4 and 9 give 3; no runs
// give 0.
double Row::median() const {
    if (seconds.empty()) return 0;
    std::vector<double> s = seconds;
    std::sort(s.begin(), s.end());
    size_t n = s.size();
    return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

// Divides run by run before taking the median: 2 and 9 against 1 and 3 give 2 and 3, so 2.5. Runs
// beyond the shorter list are ignored.
double paired_ratio(const Row& a, const Row& b) {
    Row ratios{"", 0};
    for (size_t i = 0; i < std::min(a.seconds.size(), b.seconds.size()); ++i)
        ratios.seconds.push_back(a.seconds[i] / b.seconds[i]);
    return ratios.median();
}

namespace {
std::string grouped(size_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where the digits left are a multiple of three: 1234567 becomes 1,234,567.
        // Testing i keeps 100000 from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}
}  // namespace

void print_header() {
    char date[32];
    std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d", std::localtime(&now));
    std::printf("Benchmarks of %s on %ld cores (median of the runs; ratio against its floor)\n\n",
                date, ::sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("| %-46s | %12s | %4s | %12s | %10s | %10s | %6s | %8s |\n", "step", "size", "runs",
                "median", "per item", "items/s", "ratio", "peak MiB");
    // Each run of dashes is two longer than its column, for the spaces beside the bars.
    std::printf(
        "|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(48, '-').c_str(), std::string(14, '-').c_str(),
        std::string(6, '-').c_str(), std::string(14, '-').c_str(), std::string(12, '-').c_str(),
        std::string(12, '-').c_str(), std::string(8, '-').c_str(), std::string(10, '-').c_str());
}

void print_row(const Row& row) {
    double m = row.median();
    char median[32], per[32], rate[32] = "", ratio[16] = "", peak[16] = "";
    if (row.unit == "ms")
        std::snprintf(median, sizeof median, "%.3f ms", m * 1e3);
    else
        std::snprintf(median, sizeof median, "%.3f s", m);
    double per_item = row.size ? m / static_cast<double>(row.size) : m;
    std::snprintf(per, sizeof per, "%.2f us", per_item * 1e6);
    // An interactive row's size is the practice's, not work done per key.
    bool per_key = row.unit == "ms";
    if (per_key) per[0] = '\0';
    if (!per_key && row.size > 1 && m > 0) std::snprintf(rate, sizeof rate, "%.0f", row.size / m);
    if (row.ratio) std::snprintf(ratio, sizeof ratio, "%.2f", *row.ratio);
    if (row.peak_kib > 0) std::snprintf(peak, sizeof peak, "%.1f", row.peak_kib / 1024.0);
    std::printf("| %-46s | %12s | %4zu | %12s | %10s | %10s | %6s | %8s |\n", row.name.c_str(),
                grouped(row.size).c_str(), row.seconds.size(), median, per, rate, ratio, peak);
    // Output to a file or pipe is buffered in blocks; without the flush a finished row could wait
    // there through the next steps.
    std::fflush(stdout);
}

}  // namespace orv::bench
