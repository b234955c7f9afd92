// The patient lookup dialog both interactive programs begin every task with:
// a selection menu, lookup by name (with a confirmation screen to step
// through patients sharing a name key) or by chart number, ending with the
// selected master record handed to the program's own flow.
//
// The dialog is one design; where the walkout and the history program
// differ, the difference is an entry of LookupOptions, filled in by
// walkout_lookup_options() and history_lookup_options().
#pragma once

#include <functional>
#include <string>

#include "records/account_holder.h"
#include "runtime/runtime.h"
#include "runtime/storage/keyed_file.h"
#include "runtime/terminal/form.h"

namespace orv {

struct LookupOptions {
    int subtitle_line;                // 4 walkout, 3 history
    std::string subtitle;             // the 25-character subtitle
    bool blank_name_checks_typed;     // history: all 30 typed characters, then the menu
    int invalid_chart_line;           // 12 walkout, 13 history
    bool invalid_chart_back_to_menu;  // walkout: menu; history: the chart form again
    bool chart_index_errors_fatal;    // history: a "2x" other than "23" is fatal
    std::string chart_not_found_suffix;
    bool names_follow_master;       // walkout: last name and initial from the record read
    bool confirmation_highlight;    // walkout: outputs highlighted
    bool age_blank_leading_zero;    // walkout
    std::string start_over_legend;  // "F1-START OVER" or "F1 - START OVER"
    bool esc_legend;                // walkout: "ESC-EXIT" on the confirmation screen
    // The fatal reports: the program's messages for each index and the master.
    std::string name_index_error;
    std::string chart_index_error;
    std::string master_error;
};

LookupOptions walkout_lookup_options();
LookupOptions history_lookup_options();

// The slot an index record names, read strictly: a record_number that is
// not five digits 00001 to 99999 makes the index a damaged file (status
// 30, its reason naming the file, the record and the value), in every
// program alike.
FileStatus slot_from_index(const IndexedFile& index, std::string_view record_number, long& slot);

struct LookupFiles {
    RelativeFile& master;
    IndexedFile& name_index;
    IndexedFile& chart_index;
};

class LookupDialog {
  public:
    // on_menu: the program's own resets each time the menu is shown.
    // leave: ends the program (Esc); fatal: the program's fatal report.
    // Neither of the last two returns.
    using Leave = std::function<void()>;
    using Fatal = std::function<void(const std::string& message, const FileStatus& st)>;
    LookupDialog(Runtime& rt, LookupFiles files, LookupOptions options, Leave leave, Fatal fatal);

    // Runs from the selection menu until a patient is selected; returns the
    // selected master record with the age computed.
    std::string select_patient(const std::function<void()>& on_menu);

    void set_today(std::string yymmdd) { today_ = std::move(yymmdd); }
    const std::string& today() const { return today_; }

    // The chart-not-found message (also used by the history program when a
    // responsible party or a family member is missing).
    void show_chart_not_found(const std::string& chart);

    // The master record of a chart number, read through the chart index as
    // the chart lookup reads it: success, or 23 for a chart the program
    // takes as not on file; any other failure ends the run with the
    // program's fatal report. The dialog's own fields are left alone.
    FileStatus read_by_chart(const std::string& chart, std::string& master);
    // The account holder of a selected patient, read with read_by_chart.
    AccountHolder account_holder(const std::string& selected);

  private:
    enum class Step { Menu, Name, Chart, Selected };
    Step menu();
    Step by_name();
    Step read_by_name();
    Step by_chart();
    Step confirm();
    // The slot the chart index gives a chart number; as read_by_chart.
    FileStatus slot_of_chart(const std::string& chart, long& slot);
    void read_master();
    void show_name_not_found();
    [[noreturn]] void leave();

    Runtime& rt_;
    LookupFiles files_;
    LookupOptions opt_;
    Leave leave_;
    Fatal fatal_;
    Form menu_form_, name_form_, chart_form_, confirm_form_, not_found_box_;
    FormData menu_data_, name_data_, chart_data_, confirm_data_, not_found_data_;

    std::string today_ = "000000";
    std::string selected_;
    std::string lookup_selection_ = " ";
    std::string lookup_last_name_ = std::string(20, ' ');
    std::string lookup_initial_ = " ";
    std::string lookup_chart_ = "000000";
    std::string name_key_;  // 11 characters, upper-cased
    int name_sequence_ = 1;
    long master_record_number_ = 0;
};

// Algorithm of the age: today's two-digit year minus the birth year, plus
// 100 when negative, less one before the birthday; two low-order digits of
// the magnitude.
std::string compute_age(const std::string& today, const std::string& birth_date);

}  // namespace orv
