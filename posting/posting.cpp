#include "posting/posting.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "posting/history_seal.h"
#include "posting/posting_state.h"
#include "posting/taken_sequences.h"
#include "records/edits.h"
#include "records/layouts.h"
#include "records/queue_record.h"
#include "records/suite_files.h"
#include "runtime/sort/sort.h"
#include "runtime/storage/posting_unit.h"
#include "runtime/terminal/form.h"
#include "screens/fatal_report.h"
#include "screens/header.h"
#include "screens/timed_pause.h"

namespace orv {
namespace {

std::function<void(PostingStep)>& checkpoint_hook() {
    static std::function<void(PostingStep)> hook;
    return hook;
}
void checkpoint(PostingStep step) {
    if (checkpoint_hook()) checkpoint_hook()(step);
}

std::function<bool(std::string&)>& sorted_record_fault() {
    static std::function<bool(std::string&)> fault;
    return fault;
}

Form sorting_screen() {
    Form f;
    f.clear_screen = true;
    f.clear_scheme = Scheme::Box;
    f.items = {literal(5, 29, "SORTING TRANSACTION FILE", kHighlight, Scheme::Box),
               literal(8, 34, "DO NOT DISTURB", kBlink, Scheme::Box)};
    return f;
}

Form posting_screen() {
    Form f;
    f.clear_screen = true;
    f.clear_scheme = Scheme::Box;
    f.items = {title_item(Scheme::Box), literal(2, 32, " PATIENT BILLING ", kReverse, Scheme::Box),
               literal(6, 34, "P O S T I N G", kHighlight, Scheme::Box),
               literal(9, 34, "DO NOT DISTURB", kBlink, Scheme::Box)};
    return f;
}

bool passed_over_marker(std::string_view r) {
    return is_control_entry(transaction::account_chart.of(r), transaction::transaction_date.of(r));
}

// The queue's own count and sums, taken from its bytes as they pass by on
// their way into the sort, apart from what the sort gives back.
class QueueTally {
  public:
    void add(std::string_view bytes) {
        while (!bytes.empty()) {
            size_t take = std::min(bytes.size(), transaction::kLength - partial_.size());
            partial_.append(bytes.substr(0, take));
            bytes.remove_prefix(take);
            if (partial_.size() < transaction::kLength) break;
            ++records;
            if (first_malformed == 0) {
                malformed_why = transaction::layout_fault(partial_);
                if (!malformed_why.empty()) first_malformed = records;
            }
            if (passed_over_marker(partial_))
                ++passed_over;
            else
                totals.add(transaction::transaction_type.of(partial_),
                           transaction::amount.of(partial_));
            partial_.clear();
        }
    }
    size_t records = 0, passed_over = 0;
    TypeTotals totals;
    // The first record not of the queue's layout (counted from 1), and why.
    size_t first_malformed = 0;
    std::string malformed_why;

  private:
    std::string partial_;
};

// The taken queue as the sort's input, counted and summed on the way; and,
// for a unit that reads the history's keys ahead, each year's accounts and
// dates gathered in posting order.
class CountedQueue : public SortInput {
  public:
    CountedQueue(TakenQueue& queue, QueueTally& tally,
                 std::map<std::string, std::vector<std::string>>* expected)
        : queue_(queue), tally_(tally), expected_(expected) {}

    FileStatus read(char* into, size_t want, size_t& got) override {
        FileStatus st = queue_.read(into, want, got);
        if (!st.success()) return st;
        std::string_view bytes(into, got);
        tally_.add(bytes);
        if (expected_) gather(bytes);
        return st;
    }

    // Each year's account-dates sorted and once each: the order the run
    // reaches them in.
    void finish() {
        if (!expected_) return;
        for (auto& [yy, dates] : *expected_) {
            std::sort(dates.begin(), dates.end());
            dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
        }
    }

  private:
    void gather(std::string_view bytes) {
        while (!bytes.empty()) {
            size_t take = std::min(bytes.size(), transaction::kLength - partial_.size());
            partial_.append(bytes.substr(0, take));
            bytes.remove_prefix(take);
            if (partial_.size() < transaction::kLength) break;
            std::string_view account = transaction::account_chart.of(partial_);
            std::string_view date = transaction::transaction_date.of(partial_);
            if (!is_control_entry(account, date)) expect(account, date);
            partial_.clear();
        }
    }

    // A walkout's lines come together, so an account-date repeats the one
    // before it most of the time; the rest are folded once the list has
    // doubled, so that a large queue costs its distinct account-dates, not
    // a string per record.
    void expect(std::string_view account, std::string_view date) {
        std::string yy(date.substr(0, 2));
        std::vector<std::string>& dates = (*expected_)[yy];
        if (!dates.empty() && dates.back().compare(0, 6, account) == 0 &&
            dates.back().compare(6, 6, date) == 0)
            return;
        dates.push_back(std::string(account) + std::string(date));
        size_t& fold_at = fold_at_[yy];
        if (dates.size() < std::max<size_t>(fold_at, 65536)) return;
        std::sort(dates.begin(), dates.end());
        dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
        fold_at = 2 * dates.size();
    }

    TakenQueue& queue_;
    QueueTally& tally_;
    std::map<std::string, std::vector<std::string>>* expected_;
    std::map<std::string, size_t> fold_at_;
    std::string partial_;
};

std::string next_sequence(const std::string& seq) {
    return two_digits((seq[0] - '0') * 10 + (seq[1] - '0') + 1);
}

struct YearFile {
    std::unique_ptr<IndexedFile> file;
    size_t posted_before = 0;           // records of the queue an earlier run posted here
    std::vector<uint64_t> kept_before;  // of those, the ones it kept back in the queue
    std::vector<uint64_t> kept_back;    // the ones this run keeps back
    // An account's records in a file that was empty when the run began can
    // only be the run's own, and the run meets each account once per year.
    bool empty_at_start = false;
    bool written = false;
    // What the run inserted, for the file's seal.
    std::unique_ptr<SealBuilder> added;
    JournalYear journal;
};

class PostingRun {
  public:
    PostingRun(Runtime& rt, PostingSummary& summary, PostingMethod method)
        : rt_(rt), summary_(summary), method_(method), journal_(summary.journal) {
        journal_.when = timestamp(rt.clock);
        journal_.user = rt.user;
        journal_.login = rt.engine().login();
        // The batches every earlier run sealed, as the journal recorded
        // them: a file whose own seals are gone is never sealed afresh.
        std::string text;
        if (rt.engine().read_journal(text).success())
            journal_seals_ = journal_seals(text, kJournalName);
    }

    bool run() {
        FileStatus st;
        // Unattended, the run can wait behind a backup or another run for
        // longer than a clerk would; still bounded, so that a stuck holder
        // is reported, and said where the engine can name the holder.
        io::LockWait wait;
        wait.clock = &rt_.clock;
        wait.limit_hundredths = 10 * 60 * 100;
        wait.on_held_by = [this](const std::string& held_by) {
            std::string said = std::string(kQueueName) + ": waiting for " + held_by + " to finish";
            if (rt_.term.interactive())
                rt_.display_at(23, 1, said.substr(0, kColumns));
            else
                std::fprintf(stderr, "KLV03014: %s\n", said.c_str());
        };
        work_ = rt_.engine().begin_posting(st, wait);
        if (!work_) return sort_failed(st);
        state_.move_to(PostingState::Locked);
        if (!take_and_sort()) return false;
        show(posting_screen());
        if (rt_.term.interactive()) rt_.display_at(7, 34, "H I S T O R Y", kPlain, Scheme::Box);
        state_.move_to(PostingState::Posting);
        for (;;) {
            std::string r;
            uint64_t ordinal = 0;
            FileStatus sr = sorter_->sort_return(r, ordinal);
            if (sr.at_eof()) break;
            if (!sr.success()) break;  // the sort's end reports it; nothing posted from it
            if (sorted_record_fault() && !sorted_record_fault()(r)) continue;
            ++summary_.read;
            if (!post(r, ordinal)) return false;
        }
        FileStatus end = sorter_->end_sort();
        if (!end.done()) return sort_failed(end);
        if (!write_pending_trailer() || !balanced() || !note_all() || !commit_all()) return false;
        return empty_queue();
    }

    bool control_failed() const { return control_failed_; }

  private:
    // The queue taken from the unit, counted and sorted into posting order:
    // year, account, date, and equal keys in queue order.
    bool take_and_sort() {
        FileStatus st;
        std::unique_ptr<TakenQueue> queue = work_->take(st);
        if (!queue) return sort_failed(st);
        if (queue->damaged_size) {
            uint64_t size = queue->damaged_size;
            report_status_fatal(
                "ARTRANS.DAT IS DAMAGED, SIZE = ",
                FileStatus::without_code(std::to_string(size) + " bytes is not a whole number of " +
                                         std::to_string(transaction::kLength) + "-byte records"),
                std::to_string(size));
            return false;
        }
        if (queue->damaged_length) {
            size_t length = queue->damaged_length;
            report_status_fatal("ARTRANS.DAT IS DAMAGED, RECORD LENGTH = ",
                                FileStatus::wrong_format("a record of " + std::to_string(length) +
                                                         " bytes in the queue"),
                                std::to_string(length));
            return false;
        }
        show(sorting_screen());
        if (rt_.term.interactive())
            rt_.display_at(2, 27, "FOR HISTORY FILE PROCESSING", kPlain, Scheme::Box);
        sorter_ = std::make_unique<Sorter>(rt_.path("SORTWORK.TMP"), transaction::kLength,
                                           std::vector<SortKey>{{6, 2}, {0, 6}, {6, 6}});
        // Each year's accounts and dates in the order the run reaches them,
        // so that the keys they compete with are read ahead in a few
        // requests, where the unit says that pays.
        expected_.clear();
        CountedQueue counted(*queue, tally_, work_->reads_ahead() ? &expected_ : nullptr);
        // The sort's end answers for its input: a queue it could not take
        // ends the sort with a status other than "00", which is tested.
        untested(sorter_->sort_input(counted, kQueueName));
        counted.finish();
        st = queue->end();
        if (!st.success()) return sort_failed(st);
        // Nothing is posted from a queue holding a record that is not of its
        // layout: its year would name a file outside the suite.
        if (tally_.first_malformed) {
            std::string n = std::to_string(tally_.first_malformed);
            report_status_fatal(
                "ARTRANS.DAT IS DAMAGED, RECORD NUMBER = ",
                FileStatus::wrong_format("record " + n + " of the queue: " + tally_.malformed_why),
                n);
            return false;
        }
        journal_.queue_records = tally_.records;
        journal_.queue_passed_over = tally_.passed_over;
        journal_.queue = tally_.totals;
        state_.move_to(PostingState::Sorted);
        return true;
    }

    void show(const Form& f) {
        if (!rt_.term.interactive()) return;
        FormData data(f);
        display_form(rt_.term, f, data);
    }

    // The control check, before anything commits: what the sort gave back
    // must account for the queue, by type, to the cent.
    bool balanced() {
        journal_.passed_over = summary_.passed_over;
        journal_.years.clear();
        for (auto& [yy, y] : years_) journal_.years.push_back(y.journal);
        std::string mismatch;
        if (control_check(journal_, mismatch)) return true;
        rollback_all();
        // Nothing was committed: the block must not name seals.
        for (JournalYear& y : journal_.years) y.batch = y.baseline_batch = 0;
        if (rt_.term.interactive()) {
            rt_.clear_screen();
            rt_.display_at(10, 1, "POSTING CONTROL CHECK FAILED");
            rt_.display_line(mismatch.substr(0, kColumns));
        }
        rt_.last_words = "POSTING CONTROL CHECK FAILED: " + mismatch;
        control_failed_ = true;
        return false;
    }

    // The first report form, with a text in place of the status where
    // there is none to show.
    void report_status_fatal(const std::string& message, const FileStatus& st,
                             const std::string& shown = "") {
        rollback_all();
        if (rt_.term.interactive()) {
            rt_.clear_screen();
            rt_.display_at(10, 1, message + (shown.empty() ? st.code() : shown));
        }
        rt_.last_words = message + (shown.empty() ? st.code() : shown) +
                         (st.reason().empty() ? "" : " (" + st.reason() + ")");
        show_fatal_reason(rt_, 11, st, WorkingRole::Posting, "post");
    }

    bool sort_failed(const FileStatus& st) {
        report_status_fatal("SORT FAILED, SORT STATUS = ", st);
        return false;
    }

    bool history_error(const FileStatus& st, const std::string& tag) {
        rollback_all();
        std::string line = "FILE STATUS = " + st.code() +
                           "PROCESSING FILE: " + history::file_name(open_year_) + tag;
        if (rt_.term.interactive()) {
            rt_.clear_screen();
            rt_.display_at(10, 1, "ERROR IN HISTORY MASTER FILE ");
            rt_.display_line(line);
        }
        rt_.last_words = "ERROR IN HISTORY MASTER FILE " + line +
                         (st.reason().empty() ? "" : " (" + st.reason() + ")");
        show_fatal_reason(rt_, 12, st, WorkingRole::Posting, "post");
        return false;
    }

    bool switch_year(const std::string& yy) {
        if (!write_pending_trailer()) return false;
        open_year_ = yy;
        YearFile& y = years_[yy];
        std::string name = history::file_name(yy);
        y.file = std::make_unique<IndexedFile>(history_file(rt_.engine(), name));
        FileStatus st = y.file->open_io();
        // A year's first posting builds its file whole and puts it in
        // place at the commit.
        if (st.is_missing()) st = y.file->open_new();
        if (!st.done()) return history_error(st, "OP HIST");
        y.journal.file = name;
        // The unit begins first, so that what the run reads of the file
        // (whether it is empty, the note) is read under its lock.
        st = y.file->begin_unit();
        if (!st.success()) return history_error(st, "OP HIST");
        y.file->set_key(std::string(history::kKeyLength, '\0'));
        st = y.file->start_not_less();
        if (!st.success() && !st.is_not_found()) return history_error(st, "OP HIST");
        y.empty_at_start = st.is_not_found();
        y.posted_before = work_->posted_before(*y.file, y.kept_before);
        current_ = &y;
        if (auto dates = expected_.find(yy); dates != expected_.end() && !y.empty_at_start)
            taken_.expect(y.file.get(), std::move(dates->second));
        std::string journal_chain;
        long journal_batch = journal_seals_.last_batch(name, journal_chain);
        if (!y.empty_at_start && !seal_what_was_there(y, journal_batch)) return false;
        y.added = std::make_unique<SealBuilder>(*y.file);
        // A file whose seals were taken out (or cut back) behind the runs'
        // backs is not sealed afresh: the run's batch follows the last one
        // the journal recorded, so that check goes on naming what is gone.
        y.added->follow(journal_batch, journal_chain);
        return true;
    }

    // A file made before seals existed: its first batch seals every record
    // it holds now, marked as unsealed before, in this run's unit. A file
    // the journal already records batches of was sealed before, whatever
    // its notes now say.
    bool seal_what_was_there(YearFile& y, long journal_batch) {
        IndexedFile& file = *y.file;
        long batch = 0;
        std::string hash;
        FileStatus st = last_seal(file, batch, hash);
        if (!st.success()) return history_error(st, "RD HIST");
        if (batch != 0 || journal_batch != 0) return true;
        SealBuilder held(file);
        st = file.each_record(
            [&](std::string_view key, std::string_view record) { held.add(key, record); });
        if (!st.success()) return history_error(st, "RD HIST");
        Seal seal;
        st = held.seal(journal_.when, true, seal);
        if (!st.success()) return history_error(st, "WT HIST");
        y.journal.baseline_batch = seal.batch;
        y.journal.baseline_chain = seal.hash;
        y.journal.baseline_records = held.records();
        return true;
    }

    bool post(std::string_view r, uint64_t ordinal) {
        std::string_view account = transaction::account_chart.of(r);
        std::string_view date = transaction::transaction_date.of(r);
        if (is_control_entry(account, date)) {
            ++summary_.passed_over;
            if (r != transaction::empty_queue_record())
                journal_.passed_over_records.emplace_back(r);
            return true;
        }
        std::string_view yy = date.substr(0, 2);
        if (yy != open_year_ && !switch_year(std::string(yy))) return false;
        if (ordinal < current_->posted_before &&
            !std::binary_search(current_->kept_before.begin(), current_->kept_before.end(),
                                ordinal)) {
            ++summary_.already_posted;
            journal_.earlier.add(transaction::transaction_type.of(r), transaction::amount.of(r));
            return true;
        }
        std::string_view type = transaction::transaction_type.of(r);
        std::optional<std::string> seq = method_ == PostingMethod::ReadEachSequence
                                             ? probe_free_sequence(account, date, type)
                                             : take_free_sequence(account, date, type);
        if (state_.failed()) return false;
        if (!seq) {
            left_queued_.emplace_back(r);
            current_->kept_back.push_back(ordinal);
            ++summary_.left_queued;
            journal_.kept_back.add(type, transaction::amount.of(r));
            journal_.kept_back_records.push_back(
                {std::string(r),
                 "its account, date and type hold 100 entries (01-99, 00): left in ARTRANS.DAT"});
            return true;
        }
        // Built in the file's record area: bytes 0-14 the key, then the
        // transaction's fields in queue order, then blanks.
        static_assert(transaction::transaction_type.offset == 12 &&
                      transaction::patient_chart.offset == 13 &&
                      transaction::insurance_flag.offset == 32 &&
                      history::patient_chart.offset == 15 && history::insurance_flag.offset == 34);
        IndexedFile& h = *current_->file;
        std::string& rec = h.record();
        rec.assign(r.substr(0, 13));  // account, date, type
        rec += *seq;
        rec.append(r.substr(13, 20));  // patient, procedure, amount, insurance flag
        rec.resize(history::kLength, ' ');
        FileStatus st = h.write_record();
        if (!st.success()) return history_error(st, "WT HIST");
        checkpoint(PostingStep::RecordPosted);
        ++summary_.posted;
        current_->written = true;
        current_->added->add(std::string_view(rec).substr(0, history::kKeyLength), rec);
        current_->journal.posted.add(type, transaction::amount.of(r));
        return true;
    }

    // The lowest free sequence number from the keys that can compete for
    // it: the account's header is read when the account (or the year)
    // changes, the keys of a date when the run reaches it.
    std::optional<std::string> take_free_sequence(std::string_view account, std::string_view date,
                                                  std::string_view type) {
        if (open_year_ != loaded_year_ || account != loaded_account_) {
            IndexedFile& h = *current_->file;
            FileStatus st = taken_.start_account(current_->empty_at_start ? nullptr : &h, account);
            if (!st.success()) {
                // Reported as the plain run reports the same failure on
                // its header read.
                if (st.invalid_key())
                    report_status_fatal("ERROR IN HISTORY FILE, STATUS = ", st);
                else
                    history_error(st, "RD HIST");
                return std::nullopt;
            }
            if (!write_pending_trailer()) return std::nullopt;
            if (!taken_.has_header()) {
                if (!write_control_record(h, history::header_record(account))) return std::nullopt;
                pending_trailer_ = std::string(account);
            }
            loaded_year_ = open_year_;
            loaded_account_ = std::string(account);
        }
        std::optional<std::string> seq;
        FileStatus st = taken_.take(date, type[0], seq);
        if (!st.success()) history_error(st, "RD HIST");
        return seq;
    }

    // The same number found by reading each candidate key in turn.
    std::optional<std::string> probe_free_sequence(std::string_view account, std::string_view date,
                                                   std::string_view type) {
        IndexedFile& h = *current_->file;
        h.set_key(history::header_key(account));
        FileStatus st = h.read_key();
        if (st.is_not_found()) {
            if (!write_header_and_trailer(h, account)) return std::nullopt;
        } else if (st.invalid_key()) {
            report_status_fatal("ERROR IN HISTORY FILE, STATUS = ", st);
            return std::nullopt;
        }
        std::string base = std::string(account) + std::string(date) + std::string(type);
        std::string seq = "01";
        // One account, date and type holds at most 100 records ("01".."99", "00").
        for (int tries = 0; tries < 100; ++tries, seq = next_sequence(seq)) {
            h.set_key(base + seq);
            st = h.read_key();
            if (st.success()) continue;
            if (st.is_not_found()) return seq;
            history_error(st, "RD HIST");
            return std::nullopt;
        }
        return std::nullopt;
    }

    bool write_header_and_trailer(IndexedFile& h, std::string_view account) {
        return write_control_record(h, history::header_record(account)) &&
               write_control_record(h, history::trailer_record(account));
    }

    // A header or trailer; one already there is left as it is.
    bool write_control_record(IndexedFile& h, const std::string& record) {
        h.record() = record;
        FileStatus st = h.write_record();
        if (st.invalid_key() && !st.is_duplicate_key()) return history_error(st, "       ");
        if (st.error()) return history_error(st, "WT HIST");
        if (st.success())
            current_->added->add(std::string_view(record).substr(0, history::kKeyLength), record);
        return true;
    }

    // The trailer of an account new to the file goes in after the
    // account's records, so that the run's keys arrive in ascending order
    // and each insert lands at the end of the file's tree. The unit of
    // work makes the order invisible to anyone else.
    bool write_pending_trailer() {
        if (pending_trailer_.empty()) return true;
        std::string account = std::move(pending_trailer_);
        pending_trailer_.clear();
        return write_control_record(*current_->file, history::trailer_record(account));
    }

    // The seal goes into the unit beside the records it seals.
    bool seal_added(YearFile& y) {
        if (y.added && y.added->records()) {
            Seal seal;
            FileStatus sealed = y.added->seal(journal_.when, false, seal);
            if (!sealed.success()) return history_error(sealed, "WT HIST");
            y.journal.batch = seal.batch;
            y.journal.chain = seal.hash;
        }
        y.added.reset();
        return true;
    }

    // Each year's seal goes into its unit beside the records it seals, with
    // whatever else the posting unit keeps there for a rerun.
    bool note_all() {
        for (auto& [yy, y] : years_) {
            open_year_ = yy;
            if (!seal_added(y)) return false;
            bool noted = false;
            FileStatus st = work_->note_year(*y.file, y.kept_back, noted);
            if (noted) checkpoint(PostingStep::YearNoted);
            if (!st.success()) return history_error(st, "WT HIST");
        }
        state_.move_to(PostingState::Noted);
        return true;
    }

    bool commit_all() {
        std::vector<KeyedFile*> files;
        for (auto& [yy, y] : years_) files.push_back(y.file.get());
        bool durable = false;
        std::vector<FileStatus> committed = work_->commit_years(files, durable);
        if (durable) checkpoint(PostingStep::YearsCommitted);
        auto status = committed.begin();
        for (auto& [yy, y] : years_) {
            open_year_ = yy;
            if (status == committed.end())
                return history_error(FileStatus::io_error(y.file->path() + " was not committed"),
                                     "WT HIST");
            if (!status->success()) return history_error(*status, "WT HIST");
            ++status;
            if (y.written) summary_.files_written.push_back(history::file_name(yy));
            untested(y.file->close_file());  // committed: nothing left to lose
        }
        journal_.years.clear();
        for (auto& [yy, y] : years_) journal_.years.push_back(y.journal);
        state_.move_to(PostingState::Committed);
        return true;
    }

    // The queue's head (the empty-queue record and those kept back) in
    // place of what the run took, which ends the unit.
    bool empty_queue() {
        std::vector<std::string> head{transaction::empty_queue_record()};
        head.insert(head.end(), left_queued_.begin(), left_queued_.end());
        checkpoint(PostingStep::QueueToBeReplaced);
        bool history_kept = false;
        FileStatus st = work_->finish(head, history_kept);
        work_.reset();
        if (st.success()) {
            state_.move_to(PostingState::Emptied);
            return true;
        }
        if (!history_kept) {
            summary_.files_written.clear();
            summary_.posted = 0;
            return history_error(st, "WT HIST");
        }
        ++summary_.reported;
        rt_.report_file_error(
            kQueueName, st,
            "THE TRANSACTIONS ARE POSTED BUT ARTRANS.DAT WAS NOT EMPTIED. THE NEXT POSTING "
            "RUN PASSES OVER WHAT THIS ONE POSTED AND POSTS THE REST.");
        return true;
    }

    void rollback_all() {
        for (auto& [yy, y] : years_)
            if (y.file) {
                y.file->rollback_unit();
                untested(y.file->close_file());  // rolled back: nothing to keep
            }
        if (work_) work_->abandon();
        work_.reset();
        if (!state_.failed()) state_.move_to(PostingState::Failed);
    }

    Runtime& rt_;
    PostingSummary& summary_;
    PostingMethod method_;
    PostingStates state_;
    TakenSequences taken_;
    // The accounts and dates of each year ("25") the run will post into.
    std::map<std::string, std::vector<std::string>> expected_;
    std::string loaded_year_, loaded_account_;  // whose numbers taken_ holds
    std::string pending_trailer_;               // account whose new trailer is still to write
    std::unique_ptr<PostingUnit> work_;         // the engine's unit of the run
    std::unique_ptr<Sorter> sorter_;
    std::map<std::string, YearFile> years_;
    YearFile* current_ = nullptr;
    std::string open_year_ = "**";
    std::vector<std::string> left_queued_;
    QueueTally tally_;
    PostingJournal& journal_;
    JournalSeals journal_seals_;
    bool control_failed_ = false;
};

}  // namespace

const char* posting_step_name(PostingStep step) {
    switch (step) {
        case PostingStep::RecordPosted:
            return "a record posted";
        case PostingStep::YearNoted:
            return "a year's note set";
        case PostingStep::YearsCommitted:
            return "the year files committed";
        case PostingStep::QueueToBeReplaced:
            return "before the queue was replaced";
    }
    return "?";
}

void set_posting_checkpoint(std::function<void(PostingStep)> hook) {
    checkpoint_hook() = std::move(hook);
}

void set_sorted_record_fault(std::function<bool(std::string& record)> fault) {
    sorted_record_fault() = std::move(fault);
}

bool post_queue(Runtime& rt, PostingSummary& summary, PostingMethod method) {
    summary = PostingSummary();
    bool ok = false;
    {
        PostingRun run(rt, summary, method);
        ok = run.run();
        if (!ok && !run.control_failed()) summary.journal.failure = rt.last_words;
    }
    // After the run has let go of the queue and the history files: a
    // journal that cannot be written does not undo what was posted.
    // On a database the block is its own insert, right after the run's
    // transaction, for the same reason: it also records a run that failed
    // and was rolled back, which the run's own transaction would take with it.
    FileStatus st = rt.engine().append_journal(journal_block(summary.journal));
    summary.journal_kept = st.success();
    // A login the run's report has just told may not post may not write
    // the journal either: that joins the report's last words rather than
    // standing over it in a second report.
    if (!st.success() && !ok && st.is_no_permission())
        rt.last_words += "\nFILE ERROR ON " + std::string(kJournalName) + ", STATUS " + st.code() +
                         ": " + st.reason();
    else if (!st.success())
        rt.report_file_error(kJournalName, st);
    return ok;
}

int run_posting(Runtime& rt) {
    PostingSummary s;
    bool ok = post_queue(rt, s);
    bool interactive = rt.term.interactive();
    if (!ok) {
        // A script or cron job must see that the run failed.
        if (!interactive) rt.return_code = 1;
        rt.stop_run();
    }
    if (!s.journal_kept && !interactive) rt.return_code = 1;
    if (s.left_queued > 0 && interactive) {
        rt.clear_screen(Scheme::Box);
        rt.display_at(10, 5,
                      std::to_string(s.left_queued) +
                          " TRANSACTION(S) LEFT IN ARTRANS.DAT: 100 ALREADY ON ONE DATE AND TYPE",
                      kHighlight | kBlink, Scheme::Box);
        timed_pause(rt.clock, 3);
    }
    if (!interactive) {
        std::string files;
        for (const std::string& f : s.files_written) files += " " + f;
        std::fprintf(stderr,
                     "%s KLV03014: %zu read, %zu posted, %zu passed over, %zu posted by an earlier "
                     "run, %zu left queued; history files written:%s\n",
                     s.journal.when.c_str(), s.read, s.posted, s.passed_over, s.already_posted,
                     s.left_queued, files.empty() ? " none" : files.c_str());
        if (s.reported > 0)
            std::fprintf(stderr, "KLV03014: %zu report(s) above; the run did not end cleanly\n",
                         s.reported);
        return s.left_queued == 0 && s.reported == 0 && s.journal_kept ? 0 : 1;
    }
    rt.call_program("KLV03000");
}

}  // namespace orv
