// The annual statement: a ten-line heading on every page, one line per
// entry (and one more for a procedure's second description line), the five
// totals at the end, zero totals left out, and the page eject.
#include <map>

#include "history/history.h"
#include "records/amount.h"
#include "records/edits.h"
#include "records/layouts.h"
#include "screens/printer_check.h"
#include "screens/timed_pause.h"

namespace orv {
namespace {

enum Total {
    kPersonalCharges,
    kInsuranceCharges,
    kPersonalPayments,
    kInsurancePayments,
    kAdjustments
};
const char* const kTotalLabels[] = {"TOTAL PERSONAL CHARGES", "TOTAL INSURANCE CHARGES",
                                    "TOTAL PERSONAL PAYMENTS", "TOTAL INSURANCE PAYMENTS",
                                    "TOTAL ADJUSTMENTS"};

class HistoryReport {
  public:
    explicit HistoryReport(HistoryContext& h)
        : h_(h), print_(h.rt.printer, [this](const FileStatus& st) {
              h_.rt.report_file_error("LPT1 (" + h_.rt.printer.describe_target() + ")", st,
                                      "THE ANNUAL STATEMENT WAS NOT PRINTED.");
          }) {}

    HistoryNext run() {
        printer_check(h_.rt);
        h_.rt.display_at(11, 33, "P R I N T I N G", kHighlight | kBlink);
        h_.rt.printer.set_chart(h_.account_chart);
        print_.open();
        h_.name_chart = h_.account_chart;
        IndexedFile& f = h_.history;
        for (;;) {
            // The end of the file ends the account as its trailer would; a
            // file that cannot be read (a damaged record) is not shown as
            // an account with fewer entries.
            FileStatus st = f.read_next();
            if (st.error()) h_.fatal("ERROR IN HISTORY FILE. STATUS = ", st);
            if (!st.success()) break;
            std::string rec = f.record();
            if (history::account_chart.of(rec) > std::string_view(h_.account_chart)) break;
            std::string_view date = history::transaction_date.of(rec);
            if (date == history::kTrailerDate) break;
            if (date == history::kHeaderDate) continue;
            if (line_count_ > 45) heading();
            if (!entry(rec)) {
                // What was printed is delivered, its page ejected, so the
                // next document does not start on its last line.
                untested(h_.history.close_file());  // read only
                print_.close_unfinished();
                h_.rt.report_keep_failure("ANNUAL STATEMENT");
                return HistoryNext::Menu;
            }
        }
        if (line_count_ > 49) heading();
        write_after("", 1);
        for (int t = 0; t < 5; ++t) {
            if (totals_[t] == 0) continue;
            std::string line = put_at(std::string(80, ' '), 23, kTotalLabels[t]);
            write_after(put_at(line, 52, amount_edit(totals_[t])), 1);
        }
        print_.write_before("", PrintDevice::kPage);
        untested(h_.procedures.close_file());  // read only
        print_.close();
        h_.rt.report_keep_failure("ANNUAL STATEMENT");
        h_.close_files();
        return HistoryNext::Restart;
    }

  private:
    void write_after(const std::string& line, int n) { print_.write_after(line, n); }

    bool entry(const std::string& rec) {
        std::string patient(history::patient_chart.of(rec));
        if (patient != h_.name_chart) {
            h_.name_chart = patient;
            if (!h_.read_member(patient)) return false;
        }
        std::string line(80, ' ');
        if (patient != history::account_chart.of(rec))
            line = put_at(line, 1, patient::first_name.of(h_.master.record()));
        int64_t amount = keep_digits(signed_value(history::amount.of(rec)), 7);
        char type = rec[12];
        bool insurance = history::is_insurance(rec[34]);
        int total = type == '3'   ? kAdjustments
                    : type == '1' ? (insurance ? kInsuranceCharges : kPersonalCharges)
                    : type == '2' ? (insurance ? kInsurancePayments : kPersonalPayments)
                                  : -1;
        if (total >= 0) totals_[total] = keep_digits(totals_[total] + amount, 7);
        line = put_at(line, 14, date_edit(history::transaction_date.of(rec)));
        std::string proc(procedure::kLength, ' ');
        if (type == '2') {
            line = put_at(line, 23, "PAYMENT                  ");
        } else if (type == '3') {
            line = put_at(line, 23, "ADJUSTMENT               ");
        } else {
            proc = procedure_record(std::string(history::procedure_code.of(rec)));
            line = put_at(line, 23, std::string(procedure::description_1.of(proc)) + " ");
        }
        line = put_at(line, 52, amount_edit(amount));
        if (insurance) line = put_at(line, 64, "*");
        if (++line_count_ > 53) heading();
        write_after(line, 1);
        std::string_view second = procedure::description_2.of(proc);
        if (second.find_first_not_of(' ') != std::string_view::npos) {
            ++line_count_;
            write_after(put_at(std::string(80, ' '), 23, second), 1);
        }
        return true;
    }

    // A year's statement names the same few procedures again and again;
    // each is read once a run, which on a database saves a round trip per
    // entry. A procedure that cannot be read ends the run, so only records
    // read are kept.
    const std::string& procedure_record(const std::string& code) {
        auto known = procedures_read_.find(code);
        if (known != procedures_read_.end()) return known->second;
        h_.procedures.set_key(code);
        FileStatus st = h_.procedures.read_key();
        if (st.invalid_key() || st.error()) h_.procedure_fatal(st, code);
        if (!st.success()) return no_procedure_;
        return procedures_read_.emplace(code, h_.procedures.record()).first->second;
    }

    void heading() {
        ++page_;
        Runtime& rt = h_.rt;
        if (page_ == 1) {
            // A practice file that cannot be read leaves the heading lines
            // as they were (blank in a run's first report), as a missing one
            // does; the statement's entries and totals do not depend on it.
            untested(read_practice_records(rt.engine(), h_.practice_heading));
        }
        const std::string& p1 = h_.practice_heading[0];
        const std::string& p2 = h_.practice_heading[1];
        std::string blank(80, ' ');
        write_after(put_at(blank, 26, practice::heading_line_1.of(p1)),
                    page_ == 1 ? 0 : PrintDevice::kPage);
        write_after(put_at(blank, 26, practice::heading_line_2.of(p1)), 1);
        write_after(put_at(blank, 26, practice::heading_line_3.of(p1)), 1);
        std::string phone = "(" + std::string(practice::phone_area_code.of(p2)) + ") " +
                            std::string(practice::phone_exchange.of(p2)) + "-" +
                            std::string(practice::phone_number.of(p2));
        std::string h4 = put_at(blank, 1, date_edit(h_.today));
        h4 = put_at(h4, 26, phone);
        h4 = put_at(h4, 66, "PAGE");
        h4 = put_at(h4, 70, " " + blank_leading_zero(two_digits(page_)));
        write_after(h4, 1);
        std::string h5 = put_at(blank, 11, h_.heading_name);
        h5 = put_at(h5, 53, century());
        h5 = put_at(h5, 55, h_.history_year);
        h5 = put_at(h5, 57, " ANNUAL STATEMENT");
        write_after(h5, 3);
        write_after(put_at(blank, 11, h_.heading_address_1), 1);
        write_after(put_at(blank, 11, h_.heading_address_2), 1);
        write_after("NAME           DATE   DESCRIPTION                     AMOUNT  INS", 3);
        write_after(std::string(80, '='), 1);
        write_after("", 1);
        line_count_ = 14;
    }

    // The first two digits of the statement's year: the latest year not
    // after today's that ends in the two digits of the history year.
    std::string century() const {
        const std::string& yy = h_.history_year;
        if (yy.size() != 2 || !std::isdigit(static_cast<unsigned char>(yy[0])) ||
            !std::isdigit(static_cast<unsigned char>(yy[1])))
            return "19";
        int year = full_year_of(std::stoi(yy), h_.rt.clock.full_year());
        return std::to_string(year / 100 % 100);
    }

    HistoryContext& h_;
    CheckedPrint print_;
    int page_ = 0;
    int line_count_ = 99;
    int64_t totals_[5] = {0, 0, 0, 0, 0};
    std::map<std::string, std::string> procedures_read_;
    const std::string no_procedure_ = std::string(procedure::kLength, ' ');
};

}  // namespace

HistoryNext print_history(HistoryContext& h) {
    HistoryReport r(h);
    return r.run();
}

}  // namespace orv
