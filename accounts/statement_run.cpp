#include "accounts/statement_run.h"

#include <algorithm>
#include <map>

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
    long last_day = -1;  // the latest statement delivered before the run's date
    bool delivered_on_date = false;
    bool begun_on_date = false;
    std::string begun_at;  // YYYYMMDD-HHMMSShh
};

struct Job {
    std::string account;
    Pages pages;
    int64_t new_balance = 0;
    int64_t balance_forward = 0;
    std::string period_from;
    bool begun_before = false;  // an earlier run's begun record is there
};

class StatementRun {
  public:
    StatementRun(Engine& engine, const StatementOptions& o, Clock& clock, PrintDevice* printer,
                 std::string* preview, StatementSummary& summary, const Progress& reading,
                 const StatementProgress& billing)
        : engine_(engine),
          o_(o),
          clock_(clock),
          printer_(printer),
          preview_(preview),
          s_(summary),
          reading_(reading),
          billing_(billing) {}

    bool run(std::string& error) {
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
        if (!read_practice(error) || !read_billed(error) || !read_queue(error)) return false;
        if (!merge_accounts(error)) return false;
        if (!flush_batch(error)) return false;
        if (!o_.pdf.empty() && !finish_pdf(error)) return false;
        return true;
    }

  private:
    bool fail(std::string& error, std::string what) {
        error = std::move(what);
        return false;
    }

    bool read_practice(std::string& error) {
        practice_ = {std::string(practice::kLength, ' '), std::string(practice::kLength, ' ')};
        FileStatus st = read_practice_records(engine_, practice_);
        if (!st.success() && !st.is_missing())
            return fail(error, engine_.location("STATIC.DAT") + ": " + st.describe());
        const FileShape procedures{false, RecordLayout{Organisation::Indexed, procedure::kLength, 0,
                                                       procedure::kKeyLength}};
        st = engine_.each_record("PROCEDUR.DAT", procedures,
                                 [&](std::string_view key, std::string_view r) {
                                     if (r.size() == procedure::kLength)
                                         procedures_[std::string(key)] = std::string(r);
                                 });
        if (!st.success() && !st.is_missing())
            return fail(error, engine_.location("PROCEDUR.DAT") + ": " + st.describe());
        // Every patient's record: the account holders' names and addresses,
        // the family members' first names. One pass, not a read each.
        return read_patients(error);
    }

    bool read_patients(std::string& error) {
        const FileShape master{false, RecordLayout{Organisation::Relative, patient::kLength, 0, 0}};
        FileStatus st =
            engine_.each_record("PATIENT.DAT", master, [&](std::string_view, std::string_view r) {
                if (r.size() == patient::kLength)
                    patients_[std::string(patient::chart_number.of(r))] = std::string(r);
            });
        if (!st.success() && !st.is_missing())
            return fail(error, engine_.location("PATIENT.DAT") + ": " + st.describe());
        return true;
    }

    bool read_billed(std::string& error) {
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
                if (day == date_day_) {
                    if (which == statement_record::kDelivered) b.delivered_on_date = true;
                    if (which == statement_record::kBegun) {
                        b.begun_on_date = true;
                        b.begun_at = std::string(statement_record::made_at.of(r));
                    }
                } else if (which == statement_record::kDelivered && day < date_day_) {
                    b.last_day = std::max(b.last_day, day);
                }
            });
        if (!st.success())
            return fail(error,
                        engine_.location(statement_record::kFileName) + ": " + st.describe());
        return true;
    }

    bool read_queue(std::string& error) {
        if (!engine_.exists("ARTRANS.DAT")) return true;
        const FileShape shape{true,
                              RecordLayout{Organisation::Indexed, transaction::kLength, 0, 0}};
        FileStatus st =
            engine_.each_record("ARTRANS.DAT", shape, [&](std::string_view, std::string_view r) {
                if (r.size() == transaction::kLength) queue_.emplace_back(r);
            });
        if (!st.success())
            return fail(error, engine_.location("ARTRANS.DAT") + ": " + st.describe());
        // By account; within one, in queue order (the sort by date comes
        // with the account's history).
        std::stable_sort(
            queue_.begin(), queue_.end(), [](const std::string& a, const std::string& b) {
                return transaction::account_chart.of(a) < transaction::account_chart.of(b);
            });
        return true;
    }

    // Every year file read side by side in key order: the smallest account
    // any of them (or the queue) is at next is the next account, and each
    // gives its records of it before moving on.
    bool merge_accounts(std::string& error) {
        std::vector<std::string> years;
        FileStatus st = history_files_by_year(engine_, full_year_, years);
        if (!st.success()) return fail(error, st.describe());
        std::vector<IndexedFile> files;
        std::vector<bool> live;
        for (const std::string& name : years) {
            files.push_back(history_file(engine_, name));
            IndexedFile& f = files.back();
            st = f.open_input();
            if (!st.success()) return fail(error, engine_.location(name) + ": " + st.describe());
            f.set_key(std::string(history::kKeyLength, ' '));
            st = f.start_not_less();
            live.push_back(st.success());
            if (live.back()) live.back() = advance(f, error);
            if (!error.empty()) return false;
        }
        size_t queued = 0;
        std::vector<std::string> records;
        std::vector<bool> from_queue;
        for (;;) {
            std::string account;
            for (size_t i = 0; i < files.size(); ++i)
                if (live[i]) {
                    std::string a(history::account_chart.of(files[i].record()));
                    if (account.empty() || a < account) account = a;
                }
            if (queued < queue_.size()) {
                std::string a(transaction::account_chart.of(queue_[queued]));
                if (account.empty() || a < account) account = a;
            }
            if (account.empty()) break;
            records.clear();
            from_queue.clear();
            for (size_t i = 0; i < files.size(); ++i) {
                while (live[i] && history::account_chart.of(files[i].record()) == account) {
                    records.push_back(files[i].record());
                    from_queue.push_back(false);
                    live[i] = advance(files[i], error);
                    if (!error.empty()) return false;
                }
            }
            while (queued < queue_.size() &&
                   transaction::account_chart.of(queue_[queued]) == account) {
                records.push_back(queue_[queued++]);
                from_queue.push_back(true);
            }
            s_.entries += records.size();
            if (reading_ && ++accounts_read_ % 1024 == 0) reading_("", s_.entries);
            if (!account_statement(account, records, from_queue, error)) return false;
        }
        for (IndexedFile& f : files) (void)f.close_file();  // read only: nothing to keep
        return true;
    }

    // The next record of a year file; false at its end. A failed read or a
    // record of the wrong length sets error.
    bool advance(IndexedFile& f, std::string& error) {
        FileStatus st = f.read_next();
        if (st.error()) {
            error = engine_.location(f.path()) + ": " + st.describe();
            return false;
        }
        return st.success();
    }

    bool account_statement(const std::string& account, const std::vector<std::string>& records,
                           const std::vector<bool>& from_queue, std::string& error) {
        std::vector<Entry> entries;
        entries.reserve(records.size());
        std::string why;
        for (size_t i = 0; i < records.size(); ++i) {
            Entry e;
            if (!decode_entry(records[i], from_queue[i] ? EntryFrom::Queue : EntryFrom::History,
                              full_year_, e, &why)) {
                if (!why.empty() && s_.warnings.size() < 20)
                    s_.warnings.push_back("account " + account + ": entry left out: " + why);
                continue;
            }
            if (e.day <= date_day_) entries.push_back(e);
        }
        if (entries.empty()) return true;
        if (!o_.chart.empty() && account != o_.chart) return true;
        // In date order; of one date, history before the queue, each in its
        // own order.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return a.day < b.day; });
        const Billed* billed = nullptr;
        if (auto b = billed_.find(account); b != billed_.end()) billed = &b->second;
        long period_start = from_day_;
        if (period_start < 0) {
            if (billed && billed->last_day >= 0) {
                period_start = billed->last_day + 1;
            } else {
                // The first day of the month before the statement's.
                std::string d = yymmdd_of_day(date_day_);
                int year = full_year_of_day(date_day_), month = std::stoi(d.substr(2, 2)) - 1;
                if (month == 0) {
                    month = 12;
                    --year;
                }
                period_start = day_number(two_digits(year % 100) + two_digits(month) + "01", year);
            }
        }
        Tally all, before;
        for (const Entry& e : entries) {
            all.add(e, date_day_);
            if (e.day < period_start) before.add(e, date_day_);
        }
        int64_t balance = all.balance();
        if (balance < o_.minimum) {
            ++s_.skipped[kBelowMinimum];
            return true;
        }
        if (billed && billed->delivered_on_date) {
            ++s_.skipped[kAlreadyBilled];
            return true;
        }
        if (billed && o_.not_billed_since >= 0 && billed->last_day >= 0 &&
            date_day_ - billed->last_day <= o_.not_billed_since) {
            ++s_.skipped[kBilledRecently];
            return true;
        }
        auto holder = patients_.find(account);
        if (holder == patients_.end()) {
            ++s_.skipped[kNotOnFile];
            s_.named.push_back(account + ": not in the patient file; no statement made");
            return true;
        }
        if (billed && billed->begun_on_date && recording()) {
            bool kept = false;
            if (!kept_since(account, billed->begun_at, kept, error)) return false;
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
        StatementData d;
        const std::string& m = holder->second;
        d.chart = account;
        std::string number(patient::account_number.of(m));
        d.account_number = number == "000000" ? account : number;
        d.date = o_.date;
        d.period_from = yymmdd_of_day(period_start);
        d.holder_name = first_middle_last(m);
        d.address_1 = std::string(patient::address_line_1.of(m));
        d.address_2 = std::string(patient::address_line_2.of(m));
        d.balance_forward = before.balance();
        d.new_balance = balance;
        d.aging = all.aging();
        for (const Entry& e : entries) {
            // Entries of another type move no balance and are not billed.
            if (e.day < period_start || (e.type != '1' && e.type != '2' && e.type != '3')) continue;
            d.lines.push_back(line_of(e, account));
        }
        Job job;
        job.account = account;
        job.pages = statement_pages(d, practice_);
        job.new_balance = balance;
        job.balance_forward = d.balance_forward;
        job.period_from = d.period_from;
        job.begun_before = billed && billed->begun_on_date;
        return made(std::move(job), error);
    }

    StatementLine line_of(const Entry& e, const std::string& account) {
        StatementLine l;
        if (e.patient != account) {
            auto member = patients_.find(std::string(e.patient));
            l.name = member == patients_.end()
                         ? std::string(e.patient)
                         : std::string(patient::first_name.of(member->second));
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
                if (s_.warnings.size() < 20)
                    s_.warnings.push_back("account " + account + ": procedure '" +
                                          std::string(e.procedure) + "' is not in PROCEDUR.DAT");
            } else {
                l.description = std::string(procedure::description_1.of(p->second));
                std::string_view second = procedure::description_2.of(p->second);
                if (second.find_first_not_of(' ') != std::string_view::npos)
                    l.description_2 = std::string(second);
            }
        }
        return l;
    }

    bool recording() const { return printer_ || !o_.pdf.empty(); }

    // Whether the statement's kept copy was made since the run that began it.
    bool kept_since(const std::string& account, const std::string& since, bool& kept,
                    std::string& error) {
        std::vector<KeptDocument> docs;
        FileStatus st = engine_.kept_printed(account, docs);
        if (!st.success())
            return fail(error, "the kept copies of " + account + ": " + st.describe());
        kept = std::any_of(docs.begin(), docs.end(), [&](const KeptDocument& d) {
            return d.program == kKeptProgram && d.when >= since;
        });
        return true;
    }

    bool made(Job job, std::string& error) {
        ++s_.made;
        s_.billed += std::max<int64_t>(job.new_balance, 0);
        if (billing_) billing_(job.account, s_.made);
        if (!recording()) {
            if (o_.preview_sink)
                o_.preview_sink(pages_text(job.pages));
            else if (preview_)
                *preview_ += pages_text(job.pages);
        }
        if (!o_.pdf.empty()) pdf_.add(job.pages);
        if (printer_) {
            batch_.push_back(std::move(job));
            return batch_.size() < kBatch || flush_batch(error);
        }
        if (!o_.pdf.empty()) pdf_jobs_.push_back(std::move(job));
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
        statement_record::made_at.put(r, compact_timestamp(clock_));
        statement_record::delivered.put(r, std::string(1, delivered));
        return r;
    }

    // The records of these jobs, added in one unit of work.
    bool record(const std::vector<Job>& jobs, char which, char delivered, std::string& error) {
        if (jobs.empty()) return true;
        bool there = engine_.exists(statement_record::kFileName);
        FileStatus st;
        auto write = engine_.write_keyed(statement_record::kFileName, kStatementLayout, there, st);
        for (size_t i = 0; write && st.success() && i < jobs.size(); ++i) {
            std::string r = record_of(jobs[i], which, delivered);
            st = write->insert(r.substr(0, statement_record::kKeyLength), r);
        }
        if (write && st.success()) st = write->commit();
        if (!st.success())
            return fail(error, engine_.location(statement_record::kFileName) + ": " +
                                   st.describe() + " (the statements of " + date_edit(o_.date) +
                                   " after the last one recorded were not made)");
        return true;
    }

    bool flush_batch(std::string& error) {
        if (batch_.empty()) return true;
        char delivered = o_.pdf.empty() ? 'P' : 'B';
        step("before begun", batch_.front().account);
        std::vector<Job> begin;
        for (const Job& j : batch_)
            if (!j.begun_before) begin.push_back(j);
        if (!record(begin, statement_record::kBegun, delivered, error)) return false;
        step("after begun", batch_.front().account);
        std::vector<Job> done;
        for (Job& job : batch_) {
            printer_->set_chart(job.account);
            std::string why;
            if (!print_pages(*printer_, job.pages, why)) {
                std::string recorded;
                record(done, statement_record::kDelivered, delivered, recorded);
                s_.made -= batch_.size() - done.size();
                return fail(error, "account " + job.account + ": " + why +
                                       (printer_->keep_failure().error()
                                            ? ""
                                            : "; its kept copy is there: orvfile reprint --chart " +
                                                  job.account));
            }
            if (printer_->keep_failure().error() && s_.warnings.size() < 20)
                s_.warnings.push_back(
                    "account " + job.account +
                    ": printed, but no copy was kept: " + printer_->keep_failure().describe());
            step("delivered", job.account);
            done.push_back(std::move(job));
        }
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
        if (!pdf_.save(o_.pdf, error)) return false;
        return record(pdf_jobs_, statement_record::kDelivered, 'F', error);
    }

    Engine& engine_;
    const StatementOptions& o_;
    Clock& clock_;
    PrintDevice* printer_;
    std::string* preview_;
    StatementSummary& s_;
    Progress reading_;
    StatementProgress billing_;
    long date_day_ = -1;
    long from_day_ = -1;
    int full_year_ = 0;
    std::array<std::string, 2> practice_;
    std::map<std::string, std::string> procedures_;
    std::map<std::string, std::string> patients_;
    std::map<std::string, Billed> billed_;
    std::vector<std::string> queue_;
    size_t accounts_read_ = 0;
    std::vector<Job> batch_;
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
    StatementRun run(engine, options, clock, printer, preview, summary, reading, billing);
    return run.run(error);
}

std::vector<std::string> summary_lines(const StatementSummary& s, const StatementOptions& o) {
    auto money_text = [](int64_t c) {
        std::string m = money(c, 24);
        m = m.substr(m.find_first_not_of(' '));
        if (m.back() == ' ') m.pop_back();
        return m;
    };
    std::vector<std::string> lines;
    lines.push_back("STATEMENTS OF " + date_edit(o.date) + ": " + std::to_string(s.made) +
                    " MADE, " + money_text(s.billed) + " BILLED");
    static const char* const kWhy[kSkips] = {
        "BALANCE BELOW THE MINIMUM", "ALREADY BILLED ON THIS DATE", "BILLED RECENTLY",
        "NOT IN THE PATIENT FILE", "MAY HAVE PRINTED WHEN A RUN STOPPED"};
    for (int k = 0; k < kSkips; ++k)
        if (s.skipped[k])
            lines.push_back("  SKIPPED " + std::to_string(s.skipped[k]) + ": " + kWhy[k]);
    return lines;
}

}  // namespace orv::accounts
