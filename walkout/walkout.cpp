// The walkout program's flow: start-up, the entry screen and its keys, and
// the finish in the order printer check, statement, transactions.
#include "walkout/walkout.h"

#include "records/amount.h"
#include "records/edits.h"
#include "records/layouts.h"
#include "records/suite_files.h"
#include "runtime/terminal/form.h"
#include "screens/fatal_report.h"
#include "screens/header.h"
#include "screens/lookup_dialog.h"
#include "screens/printer_check.h"
#include "screens/timed_pause.h"

namespace orv {

void WalkoutTable::reset() {
    lines.fill(empty_line());
    entries.fill(empty_entry());
    count = 0;
    total = 0;
}

bool PracticeRecords::posting_on() const {
    return practice::posting_switch.of(records[1]) == "X";
}

std::string patient_name_line(const std::string& m) {
    FixedLine line(30);
    line.add(up_to_double_blank(patient::last_name.of(m)));
    line.add(", ");
    line.add(up_to_double_blank(patient::first_name.of(m)));
    if (!line.full()) line.add(" ");
    if (!line.full()) line.add(patient::middle_initial.of(m));
    if (!line.full()) line.add(".");
    return line.str();
}

namespace {

// The amount field hands over the amount edit of what was typed; what is
// no amount stays as typed, to be refused and corrected, never turned into
// another amount.
const FieldEdit& amount_field_edit() {
    static const FieldEdit edit{
        [](char c, std::string_view content) { return amount_key_allowed(c, content); },
        [](std::string_view typed) {
            auto v = parse_typed_amount(typed);
            return v ? amount_edit(*v) : std::string(typed);
        }};
    return edit;
}

constexpr const char* kEntryPrompt =
    "ENTER DATE AND AMOUNT - PRESS F2 FOR PAYMENT, F3 FOR ADJUSTMENT";
// F5 with money on the table: the second F5 prints without posting.
constexpr const char* kNothingPosted = "NOTHING WILL BE POSTED - F5 AGAIN PRINTS ONLY, F4 POSTS";

Form make_walkout_screen() {
    Form f;
    f.clear_screen = true;
    f.items = {
        title_item(),
        literal(2, 28, "    WALKOUT STATEMENT    ", kReverse),
        literal(4, 5, "NAME:"),
        output(4, 11, 30, "name", kHighlight),
        literal(4, 55, "CHART:"),
        output(4, 62, 6, "chart", kHighlight),
        literal(6, 10, "DATE"),
        literal(6, 25, "DESCRIPTION"),
        literal(6, 55, "AMOUNT"),
    };
    for (int i = 0; i < 11; ++i)
        f.items.push_back(output(8 + i, 10, 55, "line" + std::to_string(i)));
    std::vector<Item> rest = {
        literal(20, 10, "TOTAL TODAYS CHARGES"),
        // Nine characters and, at column 64, a negative total's "-", where
        // the lines' amounts carry theirs: a credit never looks like a debt.
        output(20, 55, 10, "total"),
        literal(21, 10, "DATE", kHighlight, std::nullopt),
        literal(21, 20, "PROCEDURE #", kHighlight, std::nullopt),
        literal(21, 55, "AMOUNT", kHighlight, std::nullopt),
        literal(23, 10, kEntryPrompt, kHighlight, std::nullopt),
        literal(24, 1, "F1", kReverse),
        literal(24, 4, "START OVER", kHighlight),
        literal(24, 15, "F2", kReverse),
        literal(24, 18, "PAYMENT", kHighlight),
        literal(24, 26, "F3", kReverse),
        literal(24, 29, "ADJUSTMENT", kHighlight),
        literal(24, 40, "F4", kReverse),
        literal(24, 43, "DONE-CHGS", kHighlight),
        literal(24, 53, "F5", kReverse),
        literal(24, 56, "DONE-NO CHGS", kHighlight),
        literal(24, 70, "ESC ", kReverse),
        literal(24, 74, "EXIT", kHighlight),
    };
    f.items.insert(f.items.end(), rest.begin(), rest.end());
    return f;
}

Form make_entry_form() {
    Form f;
    Item amount = input(22, 55, 10, "amount", kPlain, FieldClass::Edited);
    amount.edit = &amount_field_edit();
    f.items = {
        input(22, 10, 2, "month", kPlain, FieldClass::Numeric),
        literal(22, 12, "/"),
        input(22, 13, 2, "day", kPlain, FieldClass::Numeric),
        literal(22, 15, "/"),
        input(22, 16, 2, "year", kPlain, FieldClass::Numeric),
        input(22, 20, 5, "procedure"),
        amount,
    };
    return f;
}

constexpr const char* kInvalidAmount = "INVALID AMOUNT";

class Walkout {
  public:
    explicit Walkout(Runtime& rt)
        : rt_(rt),
          master_(patient_file(rt.engine())),
          names_(patname_file(rt.engine())),
          charts_(patchart_file(rt.engine())),
          procedures_(procedure_file(rt.engine())),
          lookup_(
              rt, LookupFiles{master_, names_, charts_}, walkout_lookup_options(),
              [this] { leave(); },
              [this](const std::string& m, const FileStatus& st) { fatal(m, st); }),
          screen_(make_walkout_screen()),
          entry_(make_entry_form()),
          screen_data_(screen_),
          entry_data_(entry_) {}

    int run() {
        read_practice();
        // Opened without testing, as the frame opens them: a file that did
        // not open answers its first read with 47, which is tested.
        untested(master_.open_io());
        untested(names_.open_io());
        untested(charts_.open_io());
        untested(procedures_.open_input());
        today_ = rt_.clock.accept_date();
        lookup_.set_today(today_);
        entry_date_ = today_;
        for (;;) {
            std::string selected = lookup_.select_patient([this] { table_.total = 0; });
            walkout(selected);
        }
    }

  private:
    // A practice file that is missing or short leaves its records blank:
    // posting is off, as the practice has set it up. One that is there but
    // cannot be read (no right to it, a damaged table, a failing disk) would
    // turn posting off just the same, and every walkout of the run would
    // print without being queued: that ends the run with its report.
    void read_practice() {
        FileStatus st = read_practice_records(rt_.engine(), practice_.records);
        if (st.error() && !st.is_missing()) fatal("PROBLEM IN PRACTICE DATA FILE", st);
    }

    // The files are read only: their closes have nothing to lose.
    void close_files() {
        untested(master_.close_file());
        untested(names_.close_file());
        untested(charts_.close_file());
        untested(procedures_.close_file());
    }

    [[noreturn]] void leave() {
        close_files();
        rt_.call_program("KLV03000");
    }

    [[noreturn]] void fatal(const std::string& message, const FileStatus& st) {
        show_walkout_fatal(rt_, message, st);
        close_files();
        rt_.stop_run();
    }

    void walkout(const std::string& selected) {
        table_.reset();
        // Whom the visit is billed to, by the history program's rule, so
        // that the visit is queued under the account that shows it. A
        // responsible party not on file is still the account named: the
        // history program shows that account once the party is entered.
        account_chart_ = lookup_.account_holder(selected).chart;
        bool warned_nothing_posted = false;
        for (;;) {
            paint_screen(selected);
            if (warned_nothing_posted) show_on_line_23(kNothingPosted, kHighlight | kBlink);
            entry_data_.set("month", zero_suppressed(entry_date_.substr(2, 2)));
            entry_data_.set("day", zero_suppressed(entry_date_.substr(4, 2)));
            entry_data_.set("year", zero_suppressed(entry_date_.substr(0, 2)));
            display_form(rt_.term, entry_, entry_data_);
            std::string key = accept_form(rt_.term, entry_, entry_data_);
            entry_date_ =
                entry_data_.get("year") + entry_data_.get("month") + entry_data_.get("day");
            entry_procedure_ = entry_data_.get("procedure");
            entry_amount_ = parse_typed_amount(entry_data_.get("amount"));
            if (key == kKeyF1) return;
            if (key == kKeyEsc) leave();
            if (key == kKeyF5 && !warned_nothing_posted && money_would_go_unposted()) {
                warned_nothing_posted = true;
                continue;
            }
            warned_nothing_posted = false;
            if (key == kKeyF2)
                add_payment_or_adjustment('2');
            else if (key == kKeyF3)
                add_payment_or_adjustment('3');
            else if (key == kKeyF4 || key == kKeyF5) {
                finish(selected, key == kKeyF4);
                return;
            } else {
                add_charge();
            }
        }
    }

    // F5 prints without posting: where posting is on and a line holds an
    // amount, that money would reach no history unless the clerk means it.
    bool money_would_go_unposted() const {
        if (!practice_.posting_on()) return false;
        for (int n = 1; n <= table_.count; ++n) {
            const std::string& e = table_.entries[size_t(n - 1)];
            if (e[18] != ' ' && signed_value(std::string_view(e).substr(6, 7)) != 0) return true;
        }
        return false;
    }

    void paint_screen(const std::string& selected) {
        int first = std::max(1, table_.count - 10);
        screen_data_.set("name", patient_name_line(selected));
        screen_data_.set("chart", patient::chart_number.of(selected));
        for (int i = 0; i < 11; ++i) {
            int n = first + i;
            screen_data_.set("line" + std::to_string(i), n <= WalkoutTable::kMaxLines
                                                             ? table_.lines[size_t(n - 1)]
                                                             : WalkoutTable::empty_line());
        }
        screen_data_.set("total", amount_edit(keep_digits(table_.total, 7)));
        display_form(rt_.term, screen_, screen_data_);
    }

    // The checks every new line passes first; false: refused with a message.
    bool line_can_be_added() {
        if (table_.count >= WalkoutTable::kMaxLines) {
            refuse("MAXIMUM ENTRIES EXCEEDED - LIMIT IS 40 ENTRIES");
            return false;
        }
        // A date that is no calendar date would be lost when posted, and
        // one after today or in year 00 would be posted where no history
        // shows it rightly.
        if (!is_entry_date(entry_date_, today_, rt_.clock.full_year())) {
            refuse("INVALID DATE");
            return false;
        }
        if (!entry_amount_) {
            refuse(kInvalidAmount);
            return false;
        }
        return true;
    }

    // The total field shows seven digits: a total past 99,999.99 either way
    // would be printed with its leading digits cut.
    bool total_can_take(int64_t change) {
        int64_t total = table_.total + change;
        if (total <= kLargestTypedAmount && total >= -kLargestTypedAmount) return true;
        refuse(kInvalidAmount);
        return false;
    }

    // A timed message on line 23, which the entry prompt shares: the line is
    // blanked first and the prompt comes back after the message's seconds.
    void refuse(const std::string& message) {
        show_on_line_23(message, kHighlight | kBlink);
        timed_pause(rt_.clock, 3);
        show_on_line_23(kEntryPrompt, kHighlight);
    }

    void show_on_line_23(const std::string& text, uint8_t attr) {
        rt_.display_at(23, 1, std::string(kColumns, ' '), kPlain, std::nullopt);
        rt_.display_at(23, 10, text, attr, std::nullopt);
    }

    // Date of line n and its posting entry.
    void put_date(int n) {
        std::string& line = table_.lines[size_t(n - 1)];
        line.replace(0, 8,
                     blank_leading_zero(entry_date_.substr(2, 2)) + "/" + entry_date_.substr(4, 2) +
                         "/" + entry_date_.substr(0, 2));
        table_.entries[size_t(n - 1)].replace(0, 6, entry_date_);
    }

    void put_amount(int n, int64_t cents) {
        table_.lines[size_t(n - 1)].replace(45, 10, amount_edit(cents));
        table_.entries[size_t(n - 1)].replace(6, 7, encode_signed(cents, 7));
    }

    void add_payment_or_adjustment(char kind) {
        if (!line_can_be_added()) return;
        int64_t amount = *entry_amount_;
        if (!total_can_take(kind == '2' ? -amount : amount)) return;
        int n = ++table_.count;
        put_date(n);
        put_amount(n, amount);
        std::string& line = table_.lines[size_t(n - 1)];
        if (kind == '2') {
            table_.total = keep_digits(table_.total - amount, 8);
            line.replace(15, 25, "PAYMENT - THANK YOU      ");
        } else {
            table_.total = keep_digits(table_.total + amount, 8);
            line.replace(15, 25, "ADJUSTMENT               ");
        }
        table_.entries[size_t(n - 1)][18] = kind;
    }

    void add_charge() {
        if (!line_can_be_added()) return;
        int n = ++table_.count;
        put_date(n);
        procedures_.set_key(entry_procedure_);
        FileStatus st = procedures_.read_key();
        // An unreadable procedure file would charge the blank record's fee.
        if (st.error()) fatal("PROBLEM IN PROCEDURE FILE", st);
        if (st.invalid_key()) {
            procedure_not_found();
            table_.lines[size_t(n - 1)] = WalkoutTable::empty_line();
            --table_.count;
            return;
        }
        const std::string& proc = procedures_.record();
        int64_t amount =
            *entry_amount_ == 0 ? signed_value(procedure::standard_fee.of(proc)) : *entry_amount_;
        if (!total_can_take(amount)) {
            table_.lines[size_t(n - 1)] = WalkoutTable::empty_line();
            --table_.count;
            return;
        }
        std::string& entry = table_.entries[size_t(n - 1)];
        entry.replace(13, 5, entry_procedure_);
        put_amount(n, amount);
        table_.total = keep_digits(table_.total + amount, 8);
        table_.lines[size_t(n - 1)].replace(15, 25,
                                            std::string(procedure::description_1.of(proc)) + " ");
        entry[18] = '1';
        std::string_view second = procedure::description_2.of(proc);
        if (second.find_first_not_of(' ') != std::string_view::npos &&
            table_.count < WalkoutTable::kMaxLines) {
            int c = ++table_.count;
            table_.lines[size_t(c - 1)].replace(15, 25, std::string(second) + " ");
        }
    }

    void procedure_not_found() {
        rt_.display_at(10, 10, std::string(31, ' '));
        rt_.display_at(11, 10, "     PROCEDURE NOT ON FILE     ");
        rt_.display_at(12, 10, "     Press any key to continue ");
        rt_.display_at(13, 10, std::string(31, ' '));
        rt_.accept_at(13, 40);
    }

    void finish(const std::string& selected, bool with_charges) {
        printer_check(rt_);
        FileStatus printed = print_walkout_statement(rt_, practice_, selected, table_);
        QueueOutcome queued = create_posting_transactions(rt_, practice_, selected, account_chart_,
                                                          table_, with_charges);
        report_walkout_outcome(rt_, printed, queued);
    }

    Runtime& rt_;
    RelativeFile master_;
    IndexedFile names_, charts_, procedures_;
    LookupDialog lookup_;
    Form screen_, entry_;
    FormData screen_data_, entry_data_;
    PracticeRecords practice_;
    WalkoutTable table_;
    std::string today_ = "000000";
    std::string account_chart_;  // the account the walkout's visit is billed to
    std::string entry_date_ = "000000";
    std::string entry_procedure_ = "     ";
    // The amount typed last; none when what was typed is no amount.
    std::optional<int64_t> entry_amount_ = 0;
};

}  // namespace

int run_walkout(Runtime& rt) {
    rt.keep_printed("KLV03016");
    Walkout w(rt);
    return w.run();
}

}  // namespace orv
