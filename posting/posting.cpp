#include "posting/posting.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <tuple>
#include <utility>

#include "posting/history_seal.h"
#include "posting/taken_sequences.h"
#include "records/edits.h"
#include "records/layouts.h"
#include "records/suite_files.h"
#include "runtime/base/beside.h"
#include "runtime/sort/packed_key.h"
#include "runtime/sort/sort.h"
#include "runtime/storage/file_names.h"
#include "runtime/storage/posix_io.h"
#include "runtime/storage/sequential_file.h"
#include "runtime/terminal/form.h"
#include "screens/fatal_report.h"
#include "screens/header.h"
#include "screens/timed_pause.h"

namespace orv {
namespace {

constexpr const char* kQueueNote = "posted_queue";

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

uint64_t fnv1a(std::string_view data, uint64_t h = 1469598103934665603ull) {
    for (unsigned char c : data) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Which queue the records came from: the file's identity and a hash of its
// first count records.
struct QueueIdentity {
    std::string file;      // device-inode, and -birth time where there is one
    bool born_at = false;  // the file system gave the birth time
    size_t count = 0;
    uint64_t hash = 0;
};

// What one history file took from one queue: the queue's identity, its
// first count records (and their hash), less the ones kept back in the
// queue for want of a free sequence number, which a rerun must try again.
struct QueueNote {
    std::string file;
    size_t count = 0;
    uint64_t hash = 0;
    std::vector<uint64_t> kept_back;  // ordinals in the queue, ascending

    std::string text() const {
        std::string t = file + ":" + std::to_string(count) + ":" + std::to_string(hash);
        if (kept_back.empty()) return t;
        t += ":";
        for (size_t i = 0; i < kept_back.size(); ++i)
            t += (i ? "," : "") + std::to_string(kept_back[i]);
        return t;
    }

    // A note this program wrote: "file:count:hash", then ":o1,o2,..." when
    // records were kept back. Anything else is not taken for one.
    static std::optional<QueueNote> parse(const std::string& t) {
        std::vector<std::string> parts;
        for (size_t at = 0;;) {
            size_t colon = t.find(':', at);
            parts.push_back(t.substr(at, colon == std::string::npos ? colon : colon - at));
            if (colon == std::string::npos) break;
            at = colon + 1;
        }
        if (parts.size() != 3 && parts.size() != 4) return std::nullopt;
        QueueNote n;
        n.file = parts[0];
        uint64_t count = 0;
        if (parts[0].empty() || !whole_number(parts[1], count) || !whole_number(parts[2], n.hash))
            return std::nullopt;
        n.count = static_cast<size_t>(count);
        if (parts.size() == 4) {
            for (size_t at = 0;;) {
                size_t comma = parts[3].find(',', at);
                uint64_t ordinal = 0;
                if (!whole_number(
                        parts[3].substr(at, comma == std::string::npos ? comma : comma - at),
                        ordinal))
                    return std::nullopt;
                n.kept_back.push_back(ordinal);
                if (comma == std::string::npos) break;
                at = comma + 1;
            }
        }
        return n;
    }

    static bool whole_number(const std::string& digits, uint64_t& value) {
        if (digits.empty()) return false;
        value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            uint64_t digit = static_cast<uint64_t>(c - '0');
            if (value > (UINT64_MAX - digit) / 10) return false;
            value = value * 10 + digit;
        }
        return true;
    }
};

// The queue file as one file on disk: device, inode and, where the file
// system keeps it, its birth time, which appends do not change.
void identify_queue_file(int fd, const struct stat& sb, QueueIdentity& identity) {
    identity.file = std::to_string(sb.st_dev) + "-" + std::to_string(sb.st_ino);
    struct statx sx {};
    identity.born_at =
        ::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME);
    if (identity.born_at)
        identity.file +=
            "-" + std::to_string(sx.stx_btime.tv_sec) + "." + std::to_string(sx.stx_btime.tv_nsec);
}

bool passed_over_marker(std::string_view r) {
    return is_control_entry(transaction::account_chart.of(r), transaction::transaction_date.of(r));
}

// The queue's records in posting order: year, account, date, and equal
// keys in queue order.
std::vector<PackedKey> queue_order(const TakenQueue& queue) {
    std::vector<PackedKey> order(queue.count());
    for (size_t i = 0; i < order.size(); ++i) {
        std::string_view r = queue.record(i);
        // Year (6-7), account (0-5), date (6-11).
        const char key[14] = {r[6], r[7], r[0], r[1], r[2], r[3],  r[4],
                              r[5], r[6], r[7], r[8], r[9], r[10], r[11]};
        order[i] = PackedKey::of(std::string_view(key, sizeof key), static_cast<uint32_t>(i));
    }
    std::sort(order.begin(), order.end());
    return order;
}

// The queue's own count and sums, taken from the bytes of the file as they
// pass by, apart from the sort.
class QueueTally {
  public:
    void add(std::string_view bytes) {
        while (!bytes.empty()) {
            size_t take = std::min(bytes.size(), transaction::kLength - partial_.size());
            partial_.append(bytes.substr(0, take));
            bytes.remove_prefix(take);
            if (partial_.size() < transaction::kLength) break;
            ++records;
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

  private:
    std::string partial_;
};

// The hash of the first bytes of the open file, read in pieces so that a
// queue of any size costs no more memory than one piece.
FileStatus hash_file_prefix(int fd, uint64_t bytes, uint64_t& hash, QueueTally* tally = nullptr) {
    std::vector<char> piece(static_cast<size_t>(std::min<uint64_t>(bytes, 1 << 20)));
    hash = fnv1a({});
    for (uint64_t at = 0; at < bytes;) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(piece.size(), bytes - at));
        ssize_t got = ::pread(fd, piece.data(), want, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return status_from_errno(errno, "read ARTRANS.DAT");
        if (got == 0) return FileStatus::io_error("ARTRANS.DAT shrank while being read");
        std::string_view got_bytes(piece.data(), static_cast<size_t>(got));
        hash = fnv1a(got_bytes, hash);
        if (tally) tally->add(got_bytes);
        at += static_cast<uint64_t>(got);
    }
    return FileStatus::ok();
}

// How many leading records of the queue an earlier run noted as taken by
// one file (0 when the note is of another queue), and which of them it
// kept back instead.
size_t already_posted_prefix(const std::string& text, const QueueIdentity& now, int queue_fd,
                             std::vector<uint64_t>& kept_back) {
    kept_back.clear();
    std::optional<QueueNote> note = QueueNote::parse(text);
    if (!note || note->file != now.file || note->count > now.count) return 0;
    uint64_t prefix = now.hash;
    if (note->count < now.count &&
        !hash_file_prefix(queue_fd, note->count * transaction::kLength, prefix).success())
        return 0;
    if (prefix != note->hash) return 0;
    kept_back = std::move(note->kept_back);
    return note->count;
}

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
        if (!rt_.engine().is_folder()) return run_in_one_transaction();
        std::string queue_path = rt_.path(kQueueName);
        // Unattended, the run can wait behind a backup for longer than a
        // clerk would; still bounded, so that a stuck holder is reported.
        io::LockWait wait;
        wait.clock = &rt_.clock;
        wait.limit_hundredths = 10 * 60 * 100;
        FileStatus st = lock_.acquire(queue_path, O_RDWR | O_CREAT, wait);
        if (!st.success()) return sort_failed(st);
        st = recover_interrupted_append(queue_path, lock_.fd());
        if (!st.success()) return sort_failed(st);
        if (!read_queue(queue_path)) return false;
        show(sorting_screen());
        if (rt_.term.interactive())
            rt_.display_at(2, 27, "FOR HISTORY FILE PROCESSING", kPlain, Scheme::Box);
        Sorter sorter(rt_.path("SORTWORK.TMP"), transaction::kLength, {{6, 2}, {0, 6}, {6, 6}});
        // The sort's end answers for its input: a queue it could not take
        // ends the sort with a status other than "00", which is tested.
        untested(sorter.sort_file(queue_path));
        if (!finish_hash()) return false;
        show(posting_screen());
        if (rt_.term.interactive()) rt_.display_at(7, 34, "H I S T O R Y", kPlain, Scheme::Box);
        for (;;) {
            std::string r;
            uint64_t ordinal = 0;
            FileStatus sr = sorter.sort_return(r, ordinal);
            if (sr.at_eof()) break;
            if (!sr.success()) break;  // the sort's end reports it; nothing posted from it
            if (sorted_record_fault() && !sorted_record_fault()(r)) continue;
            ++summary_.read;
            if (!post(r, ordinal)) return false;
        }
        FileStatus end = sorter.end_sort();
        if (!end.done()) return sort_failed(end);
        if (!write_pending_trailer() || !balanced() || !commit_all()) return false;
        FileStatus emptied = empty_queue(queue_path);
        if (emptied.success() && !identity_.born_at) clear_notes();
        // Nobody waits on the queue while the operator reads a report.
        lock_.release();
        if (emptied.error()) {
            ++summary_.reported;
            rt_.report_file_error(
                kQueueName, emptied,
                "THE TRANSACTIONS ARE POSTED BUT ARTRANS.DAT WAS NOT EMPTIED. THE NEXT POSTING "
                "RUN PASSES OVER WHAT THIS ONE POSTED AND POSTS THE REST.");
        }
        return true;
    }

  private:
    // On an engine whose units of work span files, the run is one unit: the
    // queue's records are taken out of the queue, posted into every year
    // they belong to, and the queue's head (the empty-queue record and any
    // kept back) put back, all in one transaction. Exactly once needs no
    // notes: a run that stops anywhere before its commit leaves the queue
    // and the history as they were, and a walkout queued meanwhile is not
    // taken.
    bool run_in_one_transaction() {
        FileStatus st;
        // Behind another run, bounded as the folder's run waits, and said:
        // who holds the practice's posting, and since when.
        io::LockWait wait;
        wait.clock = &rt_.clock;
        wait.limit_hundredths = 10 * 60 * 100;
        wait.on_held_by = [this](const std::string& held_by) {
            std::string said = "ARTRANS.DAT: waiting for " + held_by + " to finish";
            if (rt_.term.interactive())
                rt_.display_at(23, 1, said.substr(0, kColumns));
            else
                std::fprintf(stderr, "KLV03014: %s\n", said.c_str());
        };
        work_ = rt_.engine().begin_posting(st, wait);
        if (!work_) return sort_failed(st);
        TakenQueue queue;
        st = work_->take(queue);
        if (!st.success()) return sort_failed(st);
        if (queue.damaged_length || queue.record_length != transaction::kLength) {
            size_t length = queue.damaged_length ? queue.damaged_length : queue.record_length;
            report_status_fatal("ARTRANS.DAT IS DAMAGED, RECORD LENGTH = ",
                                FileStatus::wrong_format("a record of " + std::to_string(length) +
                                                         " bytes in the queue"),
                                std::to_string(length));
            return false;
        }
        // Counted and summed for the control check and the journal, as the
        // folder's run counts its queue file.
        tally_.add(queue.records);
        journal_.queue_records = tally_.records;
        journal_.queue_passed_over = tally_.passed_over;
        journal_.queue = tally_.totals;
        show(sorting_screen());
        if (rt_.term.interactive())
            rt_.display_at(2, 27, "FOR HISTORY FILE PROCESSING", kPlain, Scheme::Box);
        std::vector<PackedKey> order = queue_order(queue);
        expect_account_dates(queue, order);
        show(posting_screen());
        if (rt_.term.interactive()) rt_.display_at(7, 34, "H I S T O R Y", kPlain, Scheme::Box);
        for (const PackedKey& o : order) {
            ++summary_.read;
            if (!post(queue.record(o.index), o.index)) return false;
        }
        if (!write_pending_trailer() || !balanced() || !commit_all()) return false;
        std::vector<std::string> head{transaction::empty_queue_record()};
        head.insert(head.end(), left_queued_.begin(), left_queued_.end());
        checkpoint(PostingStep::QueueToBeReplaced);
        st = work_->finish(head);
        work_.reset();
        if (!st.success()) {
            summary_.files_written.clear();
            summary_.posted = 0;
            return history_error(st, "WT HIST");
        }
        return true;
    }

    // Each year's accounts and dates in the order the run reaches them, so
    // that the keys they compete with are read ahead in a few statements.
    void expect_account_dates(const TakenQueue& queue, const std::vector<PackedKey>& order) {
        expected_.clear();
        for (const PackedKey& o : order) {
            std::string_view r = queue.record(o.index);
            std::string_view account = transaction::account_chart.of(r);
            std::string_view date = transaction::transaction_date.of(r);
            if (is_control_entry(account, date)) continue;
            std::vector<std::string>& dates = expected_[std::string(date.substr(0, 2))];
            std::string account_date = std::string(account) + std::string(date);
            if (dates.empty() || dates.back() != account_date)
                dates.push_back(std::move(account_date));
        }
    }

    void show(const Form& f) {
        if (!rt_.term.interactive()) return;
        FormData data(f);
        display_form(rt_.term, f, data);
    }

    bool read_queue(const std::string& path) {
        struct stat sb;
        if (::fstat(lock_.fd(), &sb) != 0)
            return sort_failed(status_from_errno(errno, "stat " + path));
        uint64_t size = static_cast<uint64_t>(sb.st_size);
        if (size % transaction::kLength != 0) {
            report_status_fatal(
                "ARTRANS.DAT IS DAMAGED, SIZE = ",
                FileStatus::without_code(std::to_string(size) + " bytes is not a whole number of " +
                                         std::to_string(transaction::kLength) + "-byte records"),
                std::to_string(size));
            return false;
        }
        identify_queue_file(lock_.fd(), sb, identity_);
        identity_.count = static_cast<size_t>(size / transaction::kLength);
        // The hash reads the queue while the sort reads it too; it is
        // wanted only once the sort is done.
        auto hash = [fd = lock_.fd(), size, tally = &tally_] {
            uint64_t h = 0;
            FileStatus st = hash_file_prefix(fd, size, h, tally);
            return std::make_pair(st, h);
        };
        hashing_ = beside(hash);
        return true;
    }

    bool finish_hash() {
        auto [st, hash] = hashing_.get();
        if (!st.success()) return sort_failed(st);
        identity_.hash = hash;
        journal_.queue_records = tally_.records;
        journal_.queue_passed_over = tally_.passed_over;
        journal_.queue = tally_.totals;
        return true;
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
        std::string note;
        if (!work_ && y.file->get_note(kQueueNote, note).success())
            y.posted_before = already_posted_prefix(note, identity_, lock_.fd(), y.kept_before);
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
        if (failed_) return false;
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
                failed_ = true;
                if (st.invalid_key())
                    report_status_fatal("ERROR IN HISTORY FILE, STATUS = ", st);
                else
                    history_error(st, "RD HIST");
                return std::nullopt;
            }
            if (!write_pending_trailer()) {
                failed_ = true;
                return std::nullopt;
            }
            if (!taken_.has_header()) {
                if (!write_control_record(h, history::header_record(account))) {
                    failed_ = true;
                    return std::nullopt;
                }
                pending_trailer_ = std::string(account);
            }
            loaded_year_ = open_year_;
            loaded_account_ = std::string(account);
        }
        std::optional<std::string> seq;
        FileStatus st = taken_.take(date, type[0], seq);
        if (!st.success()) {
            failed_ = true;
            history_error(st, "RD HIST");
        }
        return seq;
    }

    // The same number found by reading each candidate key in turn.
    std::optional<std::string> probe_free_sequence(std::string_view account, std::string_view date,
                                                   std::string_view type) {
        IndexedFile& h = *current_->file;
        h.set_key(history::header_key(account));
        FileStatus st = h.read_key();
        if (st.is_not_found()) {
            if (!write_header_and_trailer(h, account)) {
                failed_ = true;
                return std::nullopt;
            }
        } else if (st.invalid_key()) {
            failed_ = true;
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
            failed_ = true;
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

    bool commit_all() {
        if (work_) {
            // One transaction holds every file and its seal; the engine
            // commits it.
            for (auto& [yy, y] : years_) {
                open_year_ = yy;
                if (!seal_added(y)) return false;
                FileStatus st = y.file->commit_unit();
                if (!st.success()) return history_error(st, "WT HIST");
                if (y.written) summary_.files_written.push_back(history::file_name(yy));
                untested(y.file->close_file());  // committed: nothing left to lose
            }
            journal_.years.clear();
            for (auto& [yy, y] : years_) journal_.years.push_back(y.journal);
            return true;
        }
        for (auto& [yy, y] : years_) {
            open_year_ = yy;
            if (!seal_added(y)) return false;
            std::sort(y.kept_back.begin(), y.kept_back.end());
            QueueNote note{identity_.file, identity_.count, identity_.hash, y.kept_back};
            FileStatus st = y.file->set_note(kQueueNote, note.text());
            checkpoint(PostingStep::YearNoted);
            if (!st.success()) return history_error(st, "WT HIST");
        }
        // Each commit waits for its file to reach the disk; a queue that
        // spans two years (January's run) commits its files side by side so
        // that those waits overlap. Which lands first does not matter: each
        // file's note tells a rerun what it holds.
        std::vector<std::future<FileStatus>> commits;
        for (auto& [yy, y] : years_)
            commits.push_back(beside([file = y.file.get()] { return file->commit_unit(); }));
        std::vector<FileStatus> committed;
        for (auto& commit : commits) committed.push_back(commit.get());
        checkpoint(PostingStep::YearsCommitted);
        auto status = committed.begin();
        for (auto& [yy, y] : years_) {
            open_year_ = yy;
            if (!status->success()) return history_error(*status, "WT HIST");
            ++status;
            if (y.written) summary_.files_written.push_back(history::file_name(yy));
            untested(y.file->close_file());  // committed: nothing left to lose
        }
        journal_.years.clear();
        for (auto& [yy, y] : years_) journal_.years.push_back(y.journal);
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
    }

    // Once the queue is replaced the notes have done their work. Where the
    // file system keeps no birth time, a later queue file could reuse the
    // inode number and be taken for this one, so the notes are cleared
    // (one more commit per file; a stop just before them leaves that small
    // chance). With a birth time no later file can match and the commits
    // are saved.
    void clear_notes() {
        for (auto& [yy, y] : years_) {
            IndexedFile h = history_file(rt_.engine(), history::file_name(yy));
            if (!h.open_io().success()) continue;
            // A note left standing is only mistaken for a later queue that
            // has this one's file identity and the same records, by count
            // and hash: the chance a stop here leaves as well.
            untested(h.set_note(kQueueNote, ""));
            untested(h.close_file());
        }
    }

    FileStatus empty_queue(const std::string& path) {
        std::string content = transaction::empty_queue_record();
        for (const std::string& r : left_queued_) content += r;
        checkpoint(PostingStep::QueueToBeReplaced);
        return io::replace_file(path, content);
    }

    Runtime& rt_;
    PostingSummary& summary_;
    PostingMethod method_;
    TakenSequences taken_;
    // The accounts and dates of each year ("25") the run will post into.
    std::map<std::string, std::vector<std::string>> expected_;
    std::string loaded_year_, loaded_account_;  // whose numbers taken_ holds
    std::string pending_trailer_;               // account whose new trailer is still to write
    bool failed_ = false;                       // a fatal report has been made
    io::FileLock lock_;
    QueueIdentity identity_;
    std::future<std::pair<FileStatus, uint64_t>> hashing_;  // of identity_.hash
    std::unique_ptr<PostingWork> work_;  // the run's one transaction, on a database
    std::map<std::string, YearFile> years_;
    YearFile* current_ = nullptr;
    std::string open_year_ = "**";
    std::vector<std::string> left_queued_;
    QueueTally tally_;
    PostingJournal& journal_;
    JournalSeals journal_seals_;
    bool control_failed_ = false;

  public:
    bool control_failed() const { return control_failed_; }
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
