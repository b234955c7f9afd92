// The history display: the account's entries of the year collected once
// into a table (at most 998), shown ten to a page, paged with F2 and F3,
// printed with F4, left with Esc.
#include "history/history.h"
#include "records/amount.h"
#include "records/edits.h"
#include "records/layouts.h"
#include "screens/header.h"
#include "screens/timed_pause.h"

namespace orv {

// Collects one account's entries of a year into memory and pages through them on the screen, ten
// at a time. show_history runs a HistoryDisplay: collect reads the history file from where the
// caller has started it, page_step picks and paints the next range, and the key loop moves that
// range or hands over to the report. first_ and last_ carry the position from page to page. The
// caller must already have chosen the account, opened the history file and started it at the
// account's header.
std::string billing_name(const std::string& m) {
    FixedLine line(30);
    line.add(up_to_double_blank(patient::last_name.of(m).substr(0, 20)));
    line.add(", ");
    line.add(up_to_double_blank(patient::first_name.of(m)));
    line.add("  ");
    if (!line.full()) line.add(patient::middle_initial.of(m));
    return line.str();
}

namespace {

constexpr int kTableSize = 1000;
// Entries use slots 1 to 998 and slot 0 stays empty. Raising this to kTableSize or more without
// enlarging the table would let collect write past its end.
constexpr int kMostShown = 998;

Form make_display_form() {
    Form f;
    f.clear_screen = true;
    f.items = {
        title_item(),
        literal(3, 28, "HISTORY DISPLAY AND PRINT", kReverse),
        literal(5, 1, "BILLING NAME"),
        output(5, 14, 30, "billing_name"),
        literal(6, 1, "NAME", kHighlight),
        literal(6, 14, "DATE", kHighlight),
        literal(6, 23, "DESCRIPTION", kHighlight),
        literal(6, 52, "AMOUNT", kHighlight),
        literal(6, 63, "INS", kHighlight),
        literal(24, 15, " F2 ", kReverse),
        literal(24, 19, "NEXT"),
        literal(24, 30, " F3 ", kReverse),
        literal(24, 34, "BACK"),
        literal(24, 45, " F4 ", kReverse),
        literal(24, 49, "PRINT"),
        literal(24, 70, " ESC ", kReverse),
        literal(24, 75, "MENU"),
    };
    return f;
}

// Lives for one showing of one account. Paging works from the table and goes back to the master
// and procedure files, not to the history file.
class HistoryDisplay {
  public:
    explicit HistoryDisplay(HistoryContext& h) : h_(h), form_(make_display_form()), data_(form_) {}

    HistoryNext run() {
        if (!collect()) return HistoryNext::Menu;
        data_.set("billing_name", billing_name(h_.selected));
        // first_ is the next entry to paint and last_ the last one painted, so 1 and 0 mean
        // nothing shown yet, and page_step turns them into 1 to 10.
        first_ = 1;
        last_ = 0;
        if (!page_step()) return HistoryNext::Menu;
        for (;;) {
            std::string key = h_.rt.accept_at(23, 40);
            if (key == kKeyEsc) {
                untested(h_.history.close_file());  // read only: nothing to lose
                return HistoryNext::Menu;
            }
            if (key == kKeyF2) {
                if (!page_step()) return HistoryNext::Menu;
            } else if (key == kKeyF3) {
                // A full page leaves last_ on its last entry and first_ one beyond, and page_step
                // adds ten to last_ again, so one page back takes twenty off both. After entries
                // 11 to 20, last_ 20 and first_ 21 become 0 and 1, and 1 to 10 are painted.
                last_ = std::max(0, last_ - 20);
                first_ = std::max(1, first_ - 20);
                if (!page_step()) return HistoryNext::Menu;
            } else if (key == kKeyF4) {
                // collect has read beyond the account's header, so the file, still open, is put
                // back there for the report.
                h_.set_history_key();
                // The report's first read answers for a start that failed.
                untested(h_.history.start_not_less());
                return HistoryNext::Report;
            }
        }
    }

  private:
    // False: too many entries (message shown, history file closed).
    bool collect() {
        entries_.assign(kTableSize, std::string());
        count_ = 0;
        IndexedFile& f = h_.history;
        for (;;) {
            // The end of the file ends the account as its trailer would; a
            // file that cannot be read (a damaged record) is not shown as
            // an account with fewer entries.
            FileStatus st = f.read_next();
            if (st.error()) h_.fatal("ERROR IN HISTORY FILE. STATUS = ", st);
            if (!st.success()) break;
            const std::string& rec = f.record();
            // Records come in key order, so a higher account number means this account is finished
            // even if no trailer was met.
            if (history::account_chart.of(rec) > std::string_view(h_.account_chart)) break;
            std::string_view date = history::transaction_date.of(rec);
            if (date == history::kHeaderDate) continue;
            if (date == history::kTrailerDate) break;
            ++count_;
            // The 999th entry ends the display; an account with exactly 998 is still shown.
            if (count_ == kMostShown + 1) {
                h_.rt.clear_screen();
                h_.rt.display_at(10, 25, "TOO MANY ITEMS - PRINT ONLY");
                timed_pause(h_.rt.clock, 3);
                untested(h_.history.close_file());  // read only: nothing to lose
                return false;
            }
            // These 35 characters reach through the insurance flag at offset 34, the last field
            // paint looks at.
            entries_[size_t(count_)] = rec.substr(0, 35);
        }
        return true;
    }

    bool page_step() {
        screen_line_ = 7;
        last_ += 10;
        if (last_ > count_) last_ = count_;
        // At or past the last entry the page falls back to the last two: with 25 entries, F2 after
        // 21 to 25 finds first_ at 26 and paints 24 and 25. With 11 entries the second page shows
        // 10 and 11.
        if (first_ >= count_) first_ = count_ - 1;
        // With no entries first_ has become -1, with one entry 0. Slot 1 is the lowest in use, and
        // with no entries the loop below paints nothing.
        if (first_ < 1) first_ = 1;
        display_form(h_.rt.term, form_, data_);
        while (first_ <= last_) {
            if (!paint(entries_[size_t(first_)])) return false;
            ++first_;
        }
        return true;
    }

    bool paint(const std::string& e) {
        ++screen_line_;
        std::string patient(history::patient_chart.of(e));
        // name_chart remembers the family member read last, and the holder's own entries leave it
        // alone. Entries for 000124, 000123, 000124 therefore read the master record once.
        if (patient != h_.account_chart && patient != h_.name_chart) {
            h_.name_chart = patient;
            if (!h_.read_member(patient)) {
                untested(h_.history.close_file());  // read only: nothing to lose
                return false;
            }
        }
        Runtime& rt = h_.rt;
        const uint8_t hl = kHighlight;
        if (patient != h_.account_chart)
            rt.display_at(screen_line_, 1, patient::first_name.of(h_.master.record()), hl);
        // The edited date has eight characters, 920101 giving a blank and then 1/01/92. Its parts
        // are drawn separately, which leaves the slashes without highlight.
        std::string date = date_edit(history::transaction_date.of(e));
        rt.display_at(screen_line_, 14, date.substr(0, 2), hl);
        rt.display_at(screen_line_, 16, "/");
        rt.display_at(screen_line_, 17, date.substr(3, 2), hl);
        rt.display_at(screen_line_, 19, "/");
        rt.display_at(screen_line_, 20, date.substr(6, 2), hl);
        char type = e[12];
        if (type == '2') {
            rt.display_at(screen_line_, 23, "PAYMENT", hl);
        } else if (type == '3') {
            rt.display_at(screen_line_, 23, "ADJUSTMENT", hl);
        } else {
            std::string code(history::procedure_code.of(e));
            h_.procedures.set_key(code);
            FileStatus st = h_.procedures.read_key();
            // procedure_fatal does not return, so the description below is taken from a record
            // that was really read.
            if (st.invalid_key() || st.error()) h_.procedure_fatal(st, code);
            rt.display_at(screen_line_, 23, procedure::description_1.of(h_.procedures.record()),
                          hl);
        }
        int64_t amount = signed_value(history::amount.of(e));
        rt.display_at(screen_line_, 52, amount_edit(keep_digits(amount, 7)), hl);
        if (history::is_insurance(e[34])) rt.display_at(screen_line_, 63, "*", hl);
        return true;
    }

    HistoryContext& h_;
    Form form_;
    FormData data_;
    std::vector<std::string> entries_;
    int count_ = 0, first_ = 0, last_ = 0, screen_line_ = 0;
};

}  // namespace

HistoryNext show_history(HistoryContext& h) {
    HistoryDisplay d(h);
    return d.run();
}

}  // namespace orv
