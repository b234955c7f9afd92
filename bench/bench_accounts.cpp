// What each account owes over a large history: the aging report and the
// statement run beside the floor of reading every history record once
// (orvfile dump of every year's file), measured in the same run.
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "bench/benchmarks.h"
#include "bench/child_process.h"
#include "runtime/storage/posix_io.h"

namespace orv::bench {

namespace fs = std::filesystem;

namespace {

// The account holders the posting benchmark's queue bills (charts 1 to
// 5,000), each with a family member or two under the next charts.
std::string holders_csv() {
    std::string csv =
        "chart_number,last_name,first_name,middle_initial,address_line_1,address_line_2\n";
    char line[160];
    for (int chart = 1; chart <= 5002; ++chart) {
        std::snprintf(line, sizeof line,
                      "%06d,HOLDER%04d,FIRST%04d,A,%d MAIN STREET,SPRINGFIELD IL 62704\n", chart,
                      chart % 10000, chart % 10000, chart);
        csv += line;
    }
    return csv;
}

std::string today_typed() {
    std::time_t now = std::time(nullptr);
    char text[16];
    std::strftime(text, sizeof text, "%m/%d/%y", std::localtime(&now));
    return text;
}

}  // namespace

void bench_accounts(const BenchEnv& env, const std::string& first_run, size_t entries, int runs) {
    ScratchDir practice(env);
    std::vector<std::string> years;
    for (const auto& f : fs::directory_iterator(first_run)) {
        std::string name = f.path().filename().string();
        if (name.rfind("HISTRY", 0) == 0 && name.size() == 12) {
            fs::copy_file(f.path(), practice.file(name));
            years.push_back(name);
        }
    }
    if (years.empty()) throw std::runtime_error("no history files in " + first_run);
    FileStatus st = io::replace_file(practice.file("patients.csv"), holders_csv());
    if (st.success())
        st = io::replace_file(
            practice.file("procedures.csv"),
            "procedure_code,description_1,standard_fee\n01110,PROPHYLAXIS - ADULT,90.00\n");
    if (!st.success()) throw std::runtime_error("the practice's CSV files: " + st.describe());
    for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
             {env.bin("orvfile"), "import-patients", "patients.csv"},
             {env.bin("orvfile"), "import-procedures", "procedures.csv"},
             {env.bin("orvfile"), "practice", "--heading-1", "BENCH DENTAL", "--phone",
              "217-555-0142"}})
        must(run_measured(argv, practice.path()), practice.path(), argv[1]);

    // The floor: every year's file dumped once, one process a year as an
    // office would; the row's time is their sum, its peak the largest.
    Row floor("floor: orvfile dump of every year", entries);
    for (int i = 0; i < runs; ++i) {
        double seconds = 0;
        for (const std::string& year : years) {
            Measured m = must(run_measured({env.bin("orvfile"), "dump", year}, practice.path()),
                              practice.path(), "orvfile dump");
            seconds += m.seconds;
            floor.peak_kib = std::max(floor.peak_kib, m.peak_kib);
        }
        floor.seconds.push_back(seconds);
    }
    print_row(floor);
    Row aging("orvfile aging", entries);
    measure(aging, {env.bin("orvfile"), "aging"}, practice.path());
    for (int i = 1; i < runs; ++i) measure(aging, {env.bin("orvfile"), "aging"}, practice.path());
    aging.ratio = aging.median() / floor.median();
    print_row(aging);
    // A preview of every statement: all 5,000 accounts made, nothing
    // recorded, so each run does the same work.
    Row statements("orvfile statements (5,000 made)", entries);
    std::vector<std::string> argv = {env.bin("orvfile"), "statements", "--date", today_typed()};
    for (int i = 0; i < runs; ++i) measure(statements, argv, practice.path());
    statements.ratio = statements.median() / floor.median();
    print_row(statements);
}

}  // namespace orv::bench
