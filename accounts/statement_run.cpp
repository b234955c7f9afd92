/*
 * Makes the statements of one date: it works out from the ledger what each account owes, lays out
 * those due, and previews them, prints them or puts them in a PDF. StatementRun first reads the
 * practice, the earlier statements, the ledger and the names, in that order because each step uses
 * what the ones before it gathered, and then takes the accounts in chart order. Printed and PDF
 * statements are recorded twice, as begun before output and as delivered after it. A rerun uses
 * these records to pass over what was delivered and to check what was only begun.
 */
#include "accounts/statement_run.h"

#include <algorithm>
#include <map>
#include <set>

#include "accounts/entry_spool.h"
#include "accounts/holders.h"
#include "accounts/pdf_document.h"
#include "accounts/statement_page.h"
#include "records/amount.h"
#include "records/edits.h"
#include "records/layouts.h"
#include "records/statement_layout.h"
#include "records/suite_files.h"

namespace orv::accounts {
namespace {

// Held inside a function so that it is constructed on first use, whatever the order in which other
// static objects start up.
StatementStepHook& step_hook() {
    static StatementStepHook hook;
    return hook;
}
void step(const char* name, const std::string& account) {
    if (step_hook()) step_hook()(name, account);
}

// The statements per run written to the printer between two commits of
// their records: a rerun looks at no more than these.
constexpr size_t kBatch = 64;
// The program named in the kept copies of the statements.
constexpr const char* kKeptProgram = "STATEMENTS";

const RecordLayout kStatementLayout{Organisation::Indexed, statement_record::kLength, 0,
                                    statement_record::kKeyLength};

// What STATMENT.DAT says of one account.
struct Billed {
    // -1 when there is none; period_start_of() and to_bill() both test for that before they count
    // days from it.
    long last_day = -1;  // the latest statement delivered before the run's date
    bool delivered_on_date = false;
    bool begun_on_date = false;
    // Compared as text with the times of kept copies, which works because the fields run from year
    // down to hundredths at fixed widths.
    std::string begun_at;  // YYYYMMDD-HHMMSShh
};

// One account as the history is read: its sums, and where the work file
// holds the entries of its period (from its period's first day on).
struct Account {
    // before holds the part of all that is dated ahead of period_start. The entries in period make
    // up the difference, so the balance forward plus the statement's lines comes to the new
    // balance.
    Tally all, before;
    long period_start = -1;
    EntrySpool::Runs period;
};

// A statement made, and what its records say.
struct Job {
    std::string account;
    Pages pages;
    int64_t new_balance = 0;
    int64_t balance_forward = 0;
    std::string period_from;
    // Keeps flush_batch() and finish_pdf() from adding a second begun record for the same account
    // and date.
    bool begun_before = false;  // an earlier run's begun record is there
};

class StatementRun {
  public:
    StatementRun(Engine& engine, const StatementOptions& o, Clock& clock, PrintDevice* printer,
                 StatementSummary& summary, const Progress& reading,
                 const StatementProgress& billing)
        : engine_(engine),
          o_(o),
          clock_(clock),
          printer_(printer),
          s_(summary),
          reading_(reading),
          billing_(billing),
          spool_(o.work_path) {}

    bool run(std::string& error) {
        // The statement date takes its century from the clock; from here on dates take theirs from
        // the statement's own year, so a run for a past date reads its records as of that year.
        date_day_ = day_number(o_.date, clock_.full_year());
        if (date_day_ < 0) return fail(error, "'" + o_.date + "' is not a date");
        full_year_ = full_year_of_day(date_day_);
        if (!o_.from.empty()) {
            from_day_ = day_number(o_.from, full_year_);
            if (from_day_ < 0 || from_day_ > date_day_)
                return fail(error,
                            "the period's first day must be a date not after the "
                            "statement date");
        }
        month_before_ = first_of_month_before(date_day_);
        // read_accounts() needs billed_ to know where each period starts, and read_names() needs
        // the balances and family members that read_accounts() collects.
        if (!read_practice(error) || !read_billed(error) || !read_accounts(error) ||
            !read_names(error))
            return false;
        for (auto& [account, a] : accounts_)
            if (!account_statement(account, a, error)) return false;
        // made() prints only full batches, so the last statements, fewer than kBatch, are still
        // waiting here.
        if (!flush_batch(error)) return false;
        if (!o_.pdf.empty() && !finish_pdf(error)) return false;
        return true;
    }

  private:
    bool fail(std::string& error, std::string what) {
        error = std::move(what);
        return false;
    }

    static long first_of_month_before(long day) {
        std::string d = yymmdd_of_day(day);
        // The month is taken down by one at once, so January gives 0 and is turned into December
        // of the year before: a day in January 2000 gives 991201 with the year 1999, which
        // day_number() then reads in the right century.
        int year = full_year_of_day(day), month = std::stoi(d.substr(2, 2)) - 1;
        if (month == 0) {
            month = 12;
            --year;
        }
        return day_number(two_digits(year % 100) + two_digits(month) + "01", year);
    }

    bool read_practice(std::string& error) {
        // Blank records stand in when STATIC.DAT is missing, so the statements are still made,
        // with an empty heading.
        practice_ = {std::string(practice::kLength, ' '), std::string(practice::kLength, ' ')};
        FileStatus st = read_practice_records(engine_, practice_);
        if (!st.success() && !st.is_missing())
            return fail(error, engine_.location("STATIC.DAT") + ": " + st.describe());
        const FileShape procedures{false, RecordLayout{Organisation::Indexed, procedure::kLength, 0,
                                                       procedure::kKeyLength}};
        st = engine_.each_record("PROCEDUR.DAT", procedures,
                                 [&](std::string_view key, std::string_view r) {
                                     // A record of another length is left out, and line_of() then
                                     // shows its procedure by code alone.
                                     if (r.size() == procedure::kLength)
                                         procedures_[std::string(key)] = std::string(r);
                                 });
        if (!st.success() && !st.is_missing())
            return fail(error, engine_.location("PROCEDUR.DAT") + ": " + st.describe());
        return true;
    }

    bool read_billed(std::string& error) {
        // Without the file no account has been billed, and each period starts at the date asked
        // for or at the month before.
        if (!engine_.exists(statement_record::kFileName)) return true;
        const FileShape shape{false, kStatementLayout};
        FileStatus st = engine_.each_record(
            statement_record::kFileName, shape, [&](std::string_view, std::string_view r) {
                if (r.size() != statement_record::kLength) return;
                std::string_view date = statement_record::statement_date.of(r);
                long day = day_number(date, full_year_);
                if (day < 0) return;
                Billed& b = billed_[std::string(statement_record::account_chart.of(r))];
                char which = r[statement_record::step.offset];
                // Both flags can be set for one account, as a finished statement has a begun and a
                // delivered record of the same date. The order in which the records come does not
                // matter.
                if (day == date_day_) {
                    if (which == statement_record::kDelivered) b.delivered_on_date = true;
                    if (which == statement_record::kBegun) {
                        b.begun_on_date = true;
                        b.begun_at = std::string(statement_record::made_at.of(r));
                    }
                } else if (which == statement_record::kDelivered && day < date_day_) {
                    // Only delivered statements move last_day. One that was begun and never
                    // delivered leaves it alone, so the next period still covers the same entries.
                    b.last_day = std::max(b.last_day, day);
                }
            });
        if (!st.success())
            return fail(error,
                        engine_.location(statement_record::kFileName) + ": " + st.describe());
        return true;
    }

    const Billed* billed(const std::string& account) const {
        auto b = billed_.find(account);
        return b == billed_.end() ? nullptr : &b->second;
    }

    // The period's first day: the one asked for, else the day after the
    // account's last statement, else the first of the month before.
    long period_start_of(const std::string& account) const {
        // A first day given in the options holds for every account and overrides its last
        // statement. Otherwise an account last billed on day 100 starts at day 101, so no day
        // falls into two periods.
        if (from_day_ >= 0) return from_day_;
        const Billed* b = billed(account);
        return b && b->last_day >= 0 ? b->last_day + 1 : month_before_;
    }

    // Every year's history and the queue, each read once: every account's
    // sums, its period's entries put aside in the work file, and the family
    // members those entries name.
    bool read_accounts(std::string& error) {
        Account* current = nullptr;
        std::string current_chart;
        FileStatus spooled = FileStatus::ok();
        LedgerRead read;
        bool ok = read_ledger(
            engine_, o_.date, full_year_,
            [&](const Entry& e) {
                // After a failure of the work file the rest of the ledger is still passed through
                // here but ignored; the failure is reported once the read ends.
                if (!spooled.success() || (!o_.chart.empty() && e.account != o_.chart)) return;
                // Each file gives an account's entries together.
                if (!current || e.account != current_chart) {
                    // The entry's text is a view of the record being read, so the chart is copied
                    // to be compared with later entries.
                    current_chart.assign(e.account);
                    auto [at, fresh] = accounts_.try_emplace(current_chart);
                    // The pointer stays good while other accounts are added, because a std::map
                    // does not move its elements.
                    current = &at->second;
                    // Set once per account, since a later file may bring the same account back and
                    // its earlier entries have already been divided by this day.
                    if (fresh) current->period_start = period_start_of(current_chart);
                }
                current->all.add(e, date_day_);
                // Entries before the period are needed only as a sum, so they go into before and
                // never reach the work file.
                if (e.day < current->period_start) {
                    current->before.add(e, date_day_);
                    return;
                }
                spooled = spool_.add(e.record, current->period);
                // Reached only by entries within the period, as no other entry has a line that
                // needs a name.
                if (e.patient != e.account) members_.emplace(e.patient);
            },
            read, error, reading_, &clock_);
        // Taken over before the result is tested, so a failed read also leaves its count and
        // warnings in the summary.
        s_.entries = read.entries;
        s_.warnings.insert(s_.warnings.end(), read.warnings.begin(), read.warnings.end());
        if (!ok) return false;
        if (!spooled.success())
            return fail(error, "the statements' work file: " + spooled.describe());
        return true;
    }

    // Whether an account owes a statement of this run; counts why not.
    bool to_bill(const std::string& account, const Account& a) {
        const Billed* b = billed(account);
        // The tests run in a fixed order and an account is counted under the first that applies:
        // one below the minimum is not also counted as already billed.
        if (a.all.balance() < o_.minimum) {
            ++s_.skipped[kBelowMinimum];
            return false;
        }
        if (b && b->delivered_on_date) {
            ++s_.skipped[kAlreadyBilled];
            return false;
        }
        // A negative not_billed_since turns this test off. With 25, an account billed 25 days ago
        // is still skipped and one billed 26 days ago is not.
        if (b && o_.not_billed_since >= 0 && b->last_day >= 0 &&
            date_day_ - b->last_day <= o_.not_billed_since) {
            ++s_.skipped[kBilledRecently];
            return false;
        }
        return true;
    }

    // The names and addresses of the accounts to bill and the first names
    // of the family members on their statements: one pass of the patients.
    bool read_names(std::string& error) {
        // Starts from the family members and adds the holders whose balance reaches the minimum,
        // so that one pass serves both. Holders who owe less are not looked up for their own sake.
        std::set<std::string> charts = members_;
        for (const auto& [account, a] : accounts_)
            if (a.all.balance() >= o_.minimum) charts.insert(account);
        return each_patient_of(
            engine_, charts,
            [&](const std::string& chart, std::string_view m) {
                // A chart can be both a holder and a member on another account, so both maps are
                // tried. The whole record is copied for the holder, whose name, address and
                // account number are read from it later.
                if (accounts_.count(chart)) holders_[chart].assign(m);
                if (members_.count(chart)) first_names_[chart] = patient::first_name.of(m);
            },
            error);
    }

    bool account_statement(const std::string& account, const Account& a, std::string& error) {
        if (!to_bill(account, a)) return true;
        auto holder = holders_.find(account);
        if (holder == holders_.end()) {
            ++s_.skipped[kNotOnFile];
            s_.named.push_back(account + ": not in the patient file; no statement made");
            return true;
        }
        const Billed* b = billed(account);
        // An earlier run began this statement and did not record it as delivered, since to_bill()
        // has already turned away the delivered ones. A copy kept since then means it may be on
        // paper; without one it is made again. A preview records nothing and skips the check.
        if (b && b->begun_on_date && recording()) {
            bool kept = false;
            if (!kept_since(account, b->begun_at, kept, error)) return false;
            if (kept) {
                ++s_.skipped[kMayHavePrinted];
                s_.named.push_back(account +
                                   ": its statement was being printed when an earlier run "
                                   "stopped and may have reached the printer; it is not printed "
                                   "again (if it did not come out: orvfile reprint --chart " +
                                   account + ")");
                return true;
            }
        }
        FileStatus st = spool_.read(a.period, period_records_);
        if (!st.success()) return fail(error, "the statements' work file: " + st.describe());
        std::vector<Entry> entries;
        entries.reserve(period_records_.size());
        for (std::string_view r : period_records_) {
            Entry e;
            // The work file returns bare records, so the length alone tells the two kinds apart.
            // This holds only while a queue record differs in length from a history record.
            EntryFrom from = r.size() == history::kLength ? EntryFrom::History : EntryFrom::Queue;
            // The entry's fields are views of the record text in period_records_. line_of() copies
            // what it shows into strings, so the finished job depends on none of it.
            if (decode_entry(r, from, full_year_, e, nullptr)) entries.push_back(e);
        }
        // In date order; of one date, history before the queue, each in its
        // own order.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& x, const Entry& y) { return x.day < y.day; });
        StatementData d;
        const std::string& m = holder->second;
        d.chart = account;
        std::string number(patient::account_number.of(m));
        // An account number of all zeros counts as none, and the chart number is shown in its
        // place.
        d.account_number = number == "000000" ? account : number;
        d.date = o_.date;
        d.period_from = yymmdd_of_day(a.period_start);
        d.holder_name = first_middle_last(m);
        d.address_1 = std::string(patient::address_line_1.of(m));
        d.address_2 = std::string(patient::address_line_2.of(m));
        d.balance_forward = a.before.balance();
        d.new_balance = a.all.balance();
        // Aged over all entries and not just the period's, so old debts within the balance forward
        // stay in their bands.
        d.aging = a.all.aging();
        for (const Entry& e : entries) {
            // Entries of another type move no balance and are not billed.
            if (e.type == '1' || e.type == '2' || e.type == '3')
                d.lines.push_back(line_of(e, account));
        }
        Job job;
        job.account = account;
        job.pages = statement_pages(d, practice_);
        job.new_balance = d.new_balance;
        job.balance_forward = d.balance_forward;
        job.period_from = d.period_from;
        job.begun_before = b && b->begun_on_date;
        return made(std::move(job), error);
    }

    StatementLine line_of(const Entry& e, const std::string& account) {
        StatementLine l;
        // The name stays empty for the holder's own entries. A member who is not in the patient
        // file is shown by chart number.
        if (e.patient != account) {
            auto member = first_names_.find(std::string(e.patient));
            l.name = member == first_names_.end() ? std::string(e.patient) : member->second;
        }
        l.date = std::string(e.date);
        l.effect = e.effect();
        l.insurance = history::is_insurance(e.insurance);
        if (e.type == '2') {
            l.description = "PAYMENT";
        } else if (e.type == '3') {
            l.description = "ADJUSTMENT";
        } else {
            auto p = procedures_.find(std::string(e.procedure));
            if (p == procedures_.end()) {
                l.description = "PROCEDURE " + std::string(e.procedure);
                // The limit covers the whole list, warnings from the ledger included, so a run
                // with many of those adds none here.
                if (s_.warnings.size() < 20)
                    s_.warnings.push_back("account " + account + ": procedure '" +
                                          std::string(e.procedure) + "' is not in PROCEDUR.DAT");
            } else {
                l.description = std::string(procedure::description_1.of(p->second));
                std::string_view second = procedure::description_2.of(p->second);
                // A second line of blanks is left empty, because any text in it would make the
                // entry take two lines on the page.
                if (second.find_first_not_of(' ') != std::string_view::npos)
                    l.description_2 = std::string(second);
            }
        }
        return l;
    }

    // Without a printer and a PDF path the run is a preview: it writes no records and is not held
    // back by begun ones.
    bool recording() const { return printer_ || !o_.pdf.empty(); }

    // Whether the statement's kept copy was made since the run that began it.
    bool kept_since(const std::string& account, const std::string& since, bool& kept,
                    std::string& error) {
        std::vector<KeptDocument> docs;
        FileStatus st = engine_.kept_printed(account, docs);
        if (!st.success())
            return fail(error, "the kept copies of " + account + ": " + st.describe());
        // Copies from before the begun record belong to earlier printings, and those of other
        // programs are not statements; neither says anything about the run that stopped.
        kept = std::any_of(docs.begin(), docs.end(), [&](const KeptDocument& d) {
            return d.program == kKeptProgram && d.when >= since;
        });
        return true;
    }

    // A statement the summary counts: previewed, printed, or in the PDF.
    void counted(const Job& job) {
        ++s_.made;
        // An account in credit counts as a statement made but adds nothing to the amount billed:
        // -1500 cents adds 0.
        s_.billed += std::max<int64_t>(job.new_balance, 0);
    }

    bool made(Job job, std::string& error) {
        if (billing_) billing_(job.account, ++prepared_);
        if (!recording()) {
            if (o_.preview_sink) o_.preview_sink(pages_text(job.pages));
            counted(job);
        }
        // Done before the job is moved into the batch below, which takes its pages along.
        if (!o_.pdf.empty()) pdf_.add(job.pages);
        if (printer_) {
            // With a printer the job is counted and recorded by flush_batch(), even when it is
            // also in the PDF. It must not go into pdf_jobs_ as well, or it would be counted and
            // recorded twice.
            batch_.push_back(std::move(job));
            return batch_.size() < kBatch || flush_batch(error);
        }
        if (!o_.pdf.empty()) {
            // Its pages are in the PDF now; the record needs none of them.
            job.pages = Pages();
            pdf_jobs_.push_back(std::move(job));
        }
        return true;
    }

    std::string record_of(const Job& j, char which, char delivered) {
        std::string r(statement_record::kLength, ' ');
        statement_record::account_chart.put(r, j.account);
        statement_record::statement_date.put(r, o_.date);
        statement_record::step.put(r, std::string(1, which));
        statement_record::new_balance.put(r, encode_signed(j.new_balance, 8));
        statement_record::balance_forward.put(r, encode_signed(j.balance_forward, 8));
        statement_record::period_from.put(r, j.period_from);
        // Stamped when the record is built. The begun record is built before its statement is
        // printed, so kept_since() can treat a copy of that time or later as belonging to that
        // run.
        statement_record::made_at.put(r, compact_timestamp(clock_));
        statement_record::delivered.put(r, std::string(1, delivered));
        return r;
    }

    // The records of these jobs, added in one unit of work.
    bool record(const std::vector<Job>& jobs, char which, char delivered, std::string& error) {
        // Nothing to add leaves the file untouched; this happens when all jobs of a batch were
        // begun by an earlier run.
        if (jobs.empty()) return true;
        bool there = engine_.exists(statement_record::kFileName);
        FileStatus st;
        auto write = engine_.write_keyed(statement_record::kFileName, kStatementLayout, there, st);
        for (size_t i = 0; write && st.success() && i < jobs.size(); ++i) {
            std::string r = record_of(jobs[i], which, delivered);
            // The key is the front of the record itself, so the key's fields must stay at the
            // start of the layout that record_of() fills.
            st = write->insert(r.substr(0, statement_record::kKeyLength), r);
        }
        // Reached with a good status only if every insert succeeded; after a failure nothing is
        // committed.
        if (write && st.success()) st = write->commit();
        if (!st.success()) {
            // On a practice server only the posting role records them.
            std::string whose = st.is("37") && !engine_.login().empty()
                                    ? "; the statements are recorded under the office's login"
                                    : "";
            return fail(error, engine_.location(statement_record::kFileName) + ": " +
                                   st.describe() + whose + " (the statements of " +
                                   date_edit(o_.date) +
                                   " after the last one recorded were not made)");
        }
        return true;
    }

    bool flush_batch(std::string& error) {
        if (batch_.empty()) return true;
        // P is for statements that are only printed and B for those that are in the PDF too;
        // finish_pdf() uses F for PDF alone.
        char delivered = o_.pdf.empty() ? 'P' : 'B';
        step("before begun", batch_.front().account);
        std::vector<Job> begin;
        for (const Job& j : batch_)
            if (!j.begun_before) begin.push_back(j);
        // The begun records must be committed before the first page goes out. If they cannot be
        // written, nothing of the batch is printed, and if the run stops while printing, they show
        // which statements are in doubt.
        if (!record(begin, statement_record::kBegun, delivered, error)) return false;
        step("after begun", batch_.front().account);
        std::vector<Job> done;
        for (Job& job : batch_) {
            // Set before each document, as the kept copies are looked up by account later.
            printer_->set_chart(job.account);
            std::string why;
            if (!print_pages(*printer_, job.pages, why)) {
                std::string recorded;
                // The statements printed ahead of the failed one are recorded as delivered, so a
                // rerun does not print them again. Any error of this step stays in recorded, and
                // the printer's failure is the one reported.
                record(done, statement_record::kDelivered, delivered, recorded);
                return fail(error, "account " + job.account + ": " + why +
                                       (printer_->keep_failure().error()
                                            ? ""
                                            : "; its kept copy is there: orvfile reprint --chart " +
                                                  job.account));
            }
            // A missing copy does not stop the run, as the statement itself was printed.
            if (printer_->keep_failure().error() && s_.warnings.size() < 20)
                s_.warnings.push_back(
                    "account " + job.account +
                    ": printed, but no copy was kept: " + printer_->keep_failure().describe());
            step("delivered", job.account);
            counted(job);
            // The move empties the job in batch_, so everything above that uses its account or
            // pages has to come first.
            done.push_back(std::move(job));
        }
        // Cleared only when the whole batch has printed. After a failure it still holds emptied
        // jobs, which does no harm because the false return ends the run.
        batch_.clear();
        if (!record(done, statement_record::kDelivered, delivered, error)) return false;
        step("after delivered", done.back().account);
        return true;
    }

    bool finish_pdf(std::string& error) {
        if (!pdf_.pages()) {
            // An empty run makes no PDF: one of no pages is no document.
            return true;
        }
        // As for the printer: recorded as begun before the file is made,
        // so a login that may not record them makes no PDF, and delivered
        // once it is there. A rerun makes again what an unwritten PDF
        // held.
        std::vector<Job> begin;
        for (const Job& j : pdf_jobs_)
            if (!j.begun_before) begin.push_back(j);
        // When a printer was used as well, pdf_jobs_ is empty and both record() calls return at
        // once; flush_batch() has recorded those statements already.
        if (!record(begin, statement_record::kBegun, 'F', error)) return false;
        if (!pdf_.save(o_.pdf, error)) return false;
        // Counted only after the file is in place, so the summary shows no statements of a PDF
        // that failed to save.
        for (const Job& j : pdf_jobs_) counted(j);
        return record(pdf_jobs_, statement_record::kDelivered, 'F', error);
    }

    Engine& engine_;
    // A reference, so the options must outlive the run; run_statements() keeps its own copy for
    // this.
    const StatementOptions& o_;
    Clock& clock_;
    PrintDevice* printer_;
    // The caller's summary, updated as the run goes, so a run that fails still shows what it had
    // done.
    StatementSummary& s_;
    Progress reading_;
    StatementProgress billing_;
    long date_day_ = -1;
    long from_day_ = -1;
    long month_before_ = -1;
    // The year of the statement date, by which two-digit years get their century.
    int full_year_ = 0;
    std::array<std::string, 2> practice_;
    std::map<std::string, std::string> procedures_;
    std::map<std::string, Billed> billed_;
    std::map<std::string, Account> accounts_;
    EntrySpool spool_;
    std::vector<std::string_view> period_records_;
    // Charts of patients other than the holder whose entries fall within a period.
    std::set<std::string> members_;
    std::map<std::string, std::string> holders_;      // master records of the accounts billed
    std::map<std::string, std::string> first_names_;  // of the family members named
    size_t prepared_ = 0;  // statements made so far, for the progress shown
    // Waiting for the printer, at most kBatch at a time and with their pages.
    std::vector<Job> batch_;
    // Filled only when there is a PDF and no printer; the pages are dropped, as the records do not
    // need them.
    std::vector<Job> pdf_jobs_;
    PdfDocument pdf_;
};

}  // namespace

void set_statement_step_hook(StatementStepHook hook) {
    step_hook() = std::move(hook);
}

bool run_statements(Engine& engine, const StatementOptions& options, Clock& clock,
                    PrintDevice* printer, std::string* preview, StatementSummary& summary,
                    std::string& error, const Progress& reading, const StatementProgress& billing) {
    summary = StatementSummary();
    error.clear();
    // Copied so that the preview sink can be set without changing the caller's options. A sink
    // already given takes precedence over preview, to which text is appended without clearing it.
    StatementOptions o = options;
    if (!o.preview_sink && preview)
        o.preview_sink = [preview](const std::string& text) { *preview += text; };
    StatementRun run(engine, o, clock, printer, summary, reading, billing);
    return run.run(error);
}

std::vector<std::string> summary_lines(const StatementSummary& s, const StatementOptions& o) {
    std::vector<std::string> lines;
    lines.push_back("STATEMENTS OF " + date_edit(o.date) + ": " + std::to_string(s.made) +
                    " MADE, " + money_text(s.billed) + " BILLED");
    // The texts stand in the order of the skip reasons that index skipped. A new reason needs its
    // text in the same position; one left without would be a null pointer added to a string below.
    static const char* const kWhy[kSkips] = {
        "BALANCE BELOW THE MINIMUM", "ALREADY BILLED ON THIS DATE", "BILLED RECENTLY",
        "NOT IN THE PATIENT FILE", "MAY HAVE PRINTED WHEN A RUN STOPPED"};
    for (int k = 0; k < kSkips; ++k)
        if (s.skipped[k])
            lines.push_back("  SKIPPED " + std::to_string(s.skipped[k]) + ": " + kWhy[k]);
    return lines;
}

}  // namespace orv::accounts
