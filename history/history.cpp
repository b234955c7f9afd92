// The history program's flow: frame, account holder, request form, set-up
// and the dispatch to the display or the report.
#include "history/history.h"

#include "records/edits.h"
#include "records/layouts.h"
#include "screens/fatal_report.h"
#include "screens/header.h"
#include "screens/timed_pause.h"

namespace orv {

HistoryContext::HistoryContext(Runtime& r)
    : rt(r),
      master(patient_file(r.engine())),
      names(patname_file(r.engine())),
      charts(patchart_file(r.engine())),
      procedures(procedure_file(r.engine())),
      history(history_file(r.engine(), "HISTRY00.DAT")),
      lookup(
          r, LookupFiles{master, names, charts}, history_lookup_options(), [this] { leave(); },
          [this](const std::string& m, const FileStatus& st) { fatal(m, st); }),
      selected(patient::kLength, ' ') {}

// The files are read only: their closes have nothing to lose.
void HistoryContext::close_files() {
    untested(master.close_file());
    untested(names.close_file());
    untested(charts.close_file());
    untested(history.close_file());
}

void HistoryContext::leave() {
    close_files();
    untested(procedures.close_file());
    rt.call_program("KLV03000");
}

void HistoryContext::fatal(const std::string& message, const FileStatus& st) {
    show_status_fatal(rt, message, st);
    rt.stop_run();
}

void HistoryContext::procedure_fatal(const FileStatus& st, const std::string& code) {
    show_line_fatal(rt, "ERROR IN PROCEDURE FILE - STATUS = " + st.code());
    show_line_fatal(rt, "SEEKING PROCEDURE NUMBER - " + code);
    show_fatal_reason(rt, 0, st, WorkingRole::FrontDesk, "use the history program");
    rt.stop_run();
}

bool HistoryContext::read_member(const std::string& chart) {
    std::string record;
    if (!lookup.read_by_chart(chart, record).is_not_found()) return true;
    lookup.show_chart_not_found(chart);
    return false;
}

void HistoryContext::set_history_key() {
    history.set_key(history::header_key(account_chart));
}

namespace {

Form make_request_form() {
    Form f;
    f.clear_screen = true;
    f.items = {
        title_item(),
        literal(3, 28, "HISTORY DISPLAY AND PRINT", kReverse),
        literal(7, 29, "DISPLAY OR PRINT (D/P) ", kHighlight),
        input(7, 52, 1, "answer"),
        literal(9, 31, "YEAR TO PROCESS"),
        input(9, 47, 2, "year"),
        literal(24, 70, " ESC ", kReverse),
        literal(24, 75, "EXIT"),
    };
    return f;
}

// A year that would make something other than a plain file name.
bool year_makes_a_path(const std::string& yy) {
    for (char c : yy)
        if (c == '/' || static_cast<unsigned char>(c) < 32 || c == 127) return true;
    return false;
}

class HistoryProgram {
  public:
    explicit HistoryProgram(Runtime& rt)
        : h_(rt), request_(make_request_form()), request_data_(request_) {}

    int run() {
        for (;;) {  // the frame: opened again after every report
            // Opened without testing, as the frame opens them: a file that
            // did not open answers its first read with 47, which is tested.
            untested(h_.master.open_io());
            untested(h_.names.open_io());
            untested(h_.charts.open_io());
            untested(h_.procedures.open_io());
            h_.today = h_.rt.clock.accept_date();
            h_.lookup.set_today(h_.today);
            while (patient() != HistoryNext::Restart) {
            }
        }
    }

  private:
    HistoryNext patient() {
        std::string patient = h_.lookup.select_patient([this] {
            h_.display_or_print = " ";
            h_.history_year = "00";
        });
        for (;;) {
            if (!account_holder(patient)) return HistoryNext::Menu;
            request_data_.set("year", h_.history_year);
            display_form(h_.rt.term, request_, request_data_);
            std::string key = accept_form(h_.rt.term, request_, request_data_);
            h_.display_or_print = request_data_.get("answer");
            h_.history_year = request_data_.get("year");
            if (key == kKeyEsc) return HistoryNext::Menu;
            if (h_.display_or_print == " " || h_.display_or_print == "d") h_.display_or_print = "D";
            if (h_.display_or_print == "p") h_.display_or_print = "P";
            if (h_.history_year == "00") continue;
            h_.heading_name = first_middle_last(h_.selected);
            h_.heading_address_1 = std::string(patient::address_line_1.of(h_.selected)) + "     ";
            h_.heading_address_2 = std::string(patient::address_line_2.of(h_.selected)) + "     ";
            h_.set_history_key();
            if (!open_history()) continue;
            // The first read answers for a start that failed.
            untested(h_.history.start_not_less());
            HistoryNext next = h_.display_or_print == "P" ? HistoryNext::Report : show_history(h_);
            if (next == HistoryNext::Report) next = print_history(h_);
            return next;
        }
    }

    // Moves to the patient's account holder, by the rule the walkout
    // queues the visits by; false: a responsible party is missing (the box
    // was shown, the menu is next). Each return to the request form starts
    // again from the patient selected, so the account stays the same.
    bool account_holder(const std::string& patient) {
        AccountHolder holder = h_.lookup.account_holder(patient);
        if (!holder.found()) {
            h_.lookup.show_chart_not_found(holder.unread);
            return false;
        }
        h_.selected = holder.master;
        h_.account_chart = holder.chart;
        h_.name_chart = h_.account_chart;
        return true;
    }

    bool open_history() {
        std::string name = history::file_name(h_.history_year);
        untested(h_.history.close_file());  // the last year's, read only
        h_.history.set_name(name);
        FileStatus st = year_makes_a_path(h_.history_year) ? FileStatus::missing(name)
                                                           : h_.history.open_input();
        if (st.done()) return true;
        h_.rt.clear_screen();
        h_.rt.display_at(1, 1, "REQUESTED FILE NOT AVAILABLE");
        timed_pause(h_.rt.clock, 3);
        return false;
    }

    HistoryContext h_;
    Form request_;
    FormData request_data_;
};

}  // namespace

int run_history(Runtime& rt) {
    rt.keep_printed("KLV03015");
    HistoryProgram p(rt);
    return p.run();
}

}  // namespace orv
