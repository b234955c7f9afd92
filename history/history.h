// KLV03015, history display and print: the operator locates a patient; the
// program moves to the account holder, asks display or print and the year,
// then shows the account's entries of that year ten to a page or prints
// them as an annual statement.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "records/suite_files.h"
#include "runtime/runtime.h"
#include "runtime/terminal/form.h"
#include "screens/lookup_dialog.h"

namespace orv {

int run_history(Runtime& rt);

// What the history program's steps share for one run.
struct HistoryContext {
    explicit HistoryContext(Runtime& rt);

    Runtime& rt;
    RelativeFile master;
    IndexedFile names, charts, procedures, history;
    LookupDialog lookup;

    std::string selected;  // the account holder's master record
    std::string account_chart = "000000";
    std::string name_chart = "000000";
    std::string display_or_print = " ";
    std::string history_year = "00";
    std::string heading_name = std::string(35, ' ');
    std::string heading_address_1 = std::string(35, ' ');
    std::string heading_address_2 = std::string(35, ' ');
    std::string today = "000000";
    std::array<std::string, 2> practice_heading{std::string(120, ' '), std::string(120, ' ')};

    void close_files();
    [[noreturn]] void leave();
    [[noreturn]] void fatal(const std::string& message, const FileStatus& st);
    // Reads the master record of a chart through the chart index into the
    // master record area. False: the chart is missing (the box was shown).
    bool read_member(const std::string& chart);
    [[noreturn]] void procedure_fatal(const FileStatus& st, const std::string& code);
    void set_history_key();
};

// Where a step hands over to.
enum class HistoryNext { Menu, Report, Restart };

// The display; returns Menu or Report.
HistoryNext show_history(HistoryContext& h);
// The annual statement; returns Menu (unfinished) or Restart.
HistoryNext print_history(HistoryContext& h);

// "SMITH, JOHN  Q" as the display shows the account holder.
std::string billing_name(const std::string& master);

}  // namespace orv
