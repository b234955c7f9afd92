// The benchmark table: one row per measured step, medians of several runs.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orv::bench {

struct Row {
    Row(std::string step, size_t items, std::string time_unit = "s")
        : name(std::move(step)), size(items), unit(std::move(time_unit)) {}
    std::string name;
    size_t size = 0;  // items the step handles: transactions, records, patients
    std::vector<double> seconds;
    long peak_kib = 0;
    std::optional<double> ratio;  // against the row's floor, where that is the figure
    std::string unit = "s";       // "s" for whole steps, "ms" for interactive ones
    double median() const;
};

// The median of run i of a over run i of b: rows whose runs took turns,
// so that each ratio compares runs made under the same load.
double paired_ratio(const Row& a, const Row& b);

void print_header();
void print_row(const Row& row);

}  // namespace orv::bench
