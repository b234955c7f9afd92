// The folder's posting unit: exactly once over files that commit one by one.
//
// The unit holds the queue's lock from before the run reads the queue until
// the queue is replaced, so no walkout appends meanwhile. Each year's file
// takes all of the run's records in one unit of work, and beside them a note
// naming the queue they came from: its file identity (device, inode and,
// where the file system keeps one, birth time), the number of records the
// run read and an FNV-1a hash of them, and the records kept back in the
// queue for want of a free sequence number. The years commit side by side
// (each waits for its file to reach the disk), then the queue is replaced
// whole (a temporary file, synced, renamed, the folder synced).
//
// What each sync protects, and where a rerun starts:
//   year commit   the year's records with its note; a stop after some or all
//                 of them and before the queue's replacement leaves the old
//                 queue, which a rerun takes again, passing over the records
//                 each year's note names as posted (posted_before)
//   queue rename  the queue is the empty-queue record and those kept back;
//                 a rerun takes the new queue, whose identity no note names
//   notes cleared only where the file system keeps no birth time, since a
//                 later queue file could be given the same inode number
//
// The syncs themselves, in the order a night of two years makes them (11;
// a folder whose journal this run makes has one more), and none of them
// can go without breaking the promise:
//   each year, SQLite's commit at synchronous=FULL (four):
//     1 its rollback journal: the pages' old bytes, before the file changes
//     2 the folder, once the journal is made: a power cut finds the journal
//       and rolls the file back, not forward into half a unit
//     3 the journal's header: its page count, which marks it whole
//     4 the file: the year's records, note and seal; the journal is then
//       deleted, and that deletion is not synced by SQLite (see 6)
//     (a night whose changed pages outgrow the file's cache writes some
//     of them to the file before the commit, each time after syncing the
//     journal again, as 1)
//   the queue's replacement (two):
//     5 the new queue file: the empty-queue record and the records kept
//       back, on the disk before its name can stand for the queue
//     6 the folder: the rename, so the taken queue never comes back after
//       a power cut; it also carries the years' journal deletions, which
//       makes their commits final before anything else is appended
//   the posting journal (one, two when new):
//     7 POSTING.LOG: the run's block, which `orvfile check` holds the seals
//       against
//     8 the folder, only when this run made POSTING.LOG
#include "runtime/storage/folder/folder_posting.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <future>
#include <optional>
#include <utility>

#include "runtime/base/beside.h"
#include "runtime/storage/engine.h"
#include "runtime/storage/sequential_file.h"

namespace orv {
namespace {

// The note a year's file keeps of the queue it took records from.
constexpr const char* kQueueNote = "posted_queue";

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

// The hash of the first bytes of the open file, read in pieces so that a
// queue of any size costs no more memory than one piece.
FileStatus hash_file_prefix(int fd, uint64_t bytes, uint64_t& hash) {
    std::vector<char> piece(static_cast<size_t>(std::min<uint64_t>(bytes, 1 << 20)));
    hash = fnv1a({});
    for (uint64_t at = 0; at < bytes;) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(piece.size(), bytes - at));
        ssize_t got = ::pread(fd, piece.data(), want, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return status_from_errno(errno, std::string("read ") + kQueueName);
        if (got == 0)
            return FileStatus::io_error(std::string(kQueueName) + " shrank while being read");
        hash = fnv1a(std::string_view(piece.data(), static_cast<size_t>(got)), hash);
        at += static_cast<uint64_t>(got);
    }
    return FileStatus::ok();
}

// The size of queue worth hashing on a thread of its own.
constexpr uint64_t kHashBesideFrom = 1 << 20;

// The queue file read from its start through the locked descriptor, while
// its hash is taken beside the run on the same descriptor.
class QueueFile : public TakenQueue {
  public:
    QueueFile(int fd, uint64_t size, QueueIdentity& identity)
        : fd_(fd), size_(size), identity_(identity) {
        // The hash reads the queue while the sort reads it too; it is
        // wanted only once the sort is done. A night's queue (30,000
        // transactions and fewer) is hashed in less than a thread costs.
        hashing_ = beside(
            [fd, size] {
                uint64_t h = 0;
                FileStatus st = hash_file_prefix(fd, size, h);
                return std::make_pair(st, h);
            },
            size >= kHashBesideFrom);
    }
    ~QueueFile() override {
        if (hashing_.valid()) hashing_.wait();
    }

    FileStatus read(char* into, size_t want, size_t& got) override {
        got = 0;
        if (at_ >= size_) return FileStatus::ok();
        want = static_cast<size_t>(std::min<uint64_t>(want, size_ - at_));
        for (;;) {
            ssize_t n = ::pread(fd_, into, want, static_cast<off_t>(at_));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return status_from_errno(errno, std::string("read ") + kQueueName);
            if (n == 0)
                return FileStatus::io_error(std::string(kQueueName) + " shrank while being read");
            got = static_cast<size_t>(n);
            at_ += got;
            return FileStatus::ok();
        }
    }

    FileStatus end() override {
        auto [st, hash] = hashing_.get();
        identity_.hash = hash;
        return st;
    }

  private:
    int fd_;
    uint64_t size_;
    uint64_t at_ = 0;
    QueueIdentity& identity_;
    std::future<std::pair<FileStatus, uint64_t>> hashing_;
};

class FolderPosting : public PostingUnit {
  public:
    FolderPosting(Engine& engine, std::string queue_path)
        : engine_(engine), queue_path_(std::move(queue_path)) {}

    // Unattended, the run can wait behind a backup for longer than a clerk
    // would; the wait is the run's to bound.
    FileStatus begin(const io::LockWait& wait) {
        FileStatus st = lock_.acquire(queue_path_, O_RDWR | O_CREAT, wait);
        if (st.success()) st = recover_interrupted_append(queue_path_, lock_.fd());
        return st;
    }

    std::unique_ptr<TakenQueue> take(FileStatus& status) override {
        struct stat sb;
        if (::fstat(lock_.fd(), &sb) != 0) {
            status = status_from_errno(errno, "stat " + queue_path_);
            return nullptr;
        }
        uint64_t size = static_cast<uint64_t>(sb.st_size);
        identify_queue_file(lock_.fd(), sb, identity_);
        identity_.count = static_cast<size_t>(size / kQueueRecordLength);
        status = FileStatus::ok();
        if (size % kQueueRecordLength != 0) {
            auto damaged = std::make_unique<QueueFile>(lock_.fd(), 0, identity_);
            damaged->damaged_size = size;
            return damaged;
        }
        return std::make_unique<QueueFile>(lock_.fd(), size, identity_);
    }

    // A folder's keyed files answer each read at once.
    bool reads_ahead() const override { return false; }

    // How many leading records the year's note names as taken from this
    // queue (0 when it is a note of another queue), and which of them the
    // run that wrote it kept back instead.
    size_t posted_before(KeyedFile& year, std::vector<uint64_t>& kept_back) override {
        kept_back.clear();
        std::string text;
        if (!year.get_note(kQueueNote, text).success()) return 0;
        std::optional<QueueNote> note = QueueNote::parse(text);
        if (!note || note->file != identity_.file || note->count > identity_.count) return 0;
        uint64_t prefix = identity_.hash;
        if (note->count < identity_.count &&
            !hash_file_prefix(lock_.fd(), note->count * kQueueRecordLength, prefix).success())
            return 0;
        if (prefix != note->hash) return 0;
        kept_back = std::move(note->kept_back);
        return note->count;
    }

    FileStatus note_year(KeyedFile& year, std::vector<uint64_t> kept_back, bool& noted) override {
        noted = true;
        std::sort(kept_back.begin(), kept_back.end());
        QueueNote note{identity_.file, identity_.count, identity_.hash, std::move(kept_back)};
        noted_.emplace_back(year.name(), year.layout());
        return year.set_note(kQueueNote, note.text());
    }

    // Each commit waits for its file to reach the disk; a queue that spans
    // two years (January's run) commits its files side by side so that
    // those waits overlap. Which lands first does not matter: each file's
    // note tells a rerun what it holds.
    std::vector<FileStatus> commit_years(const std::vector<KeyedFile*>& years,
                                         bool& durable) override {
        durable = true;
        std::vector<std::future<FileStatus>> commits;
        for (KeyedFile* year : years)
            commits.push_back(beside([year] { return year->commit_unit(); }, years.size() > 1));
        std::vector<FileStatus> committed;
        for (auto& commit : commits) committed.push_back(commit.get());
        return committed;
    }

    FileStatus finish(const std::vector<std::string>& queue_head, bool& history_kept) override {
        history_kept = true;  // the years committed before
        std::string content;
        for (const std::string& r : queue_head) content += r;
        FileStatus st = io::replace_file(queue_path_, content);
        if (st.success() && !identity_.born_at) clear_notes();
        // Nobody waits on the queue while the operator reads a report.
        lock_.release();
        return st;
    }

    void abandon() override { lock_.release(); }

  private:
    // Once the queue is replaced the notes have done their work. Where the
    // file system keeps no birth time, a later queue file could reuse the
    // inode number and be taken for this one, so the notes are cleared
    // (one more commit per file; a stop just before them leaves that small
    // chance). With a birth time no later file can match and the commits
    // are saved.
    void clear_notes() {
        for (const auto& [name, layout] : noted_) {
            KeyedFile year(engine_, name, layout);
            if (!year.open_io().success()) continue;
            // A note left standing is only mistaken for a later queue that
            // has this one's file identity and the same records, by count
            // and hash: the chance a stop here leaves as well.
            untested(year.set_note(kQueueNote, ""));
            untested(year.close_file());
        }
    }

    Engine& engine_;
    std::string queue_path_;
    io::FileLock lock_;
    QueueIdentity identity_;
    std::vector<std::pair<std::string, RecordLayout>> noted_;  // the years' files noted
};

}  // namespace

std::unique_ptr<PostingUnit> begin_folder_posting(Engine& engine, const std::string& queue_path,
                                                  const io::LockWait& wait, FileStatus& status) {
    auto unit = std::make_unique<FolderPosting>(engine, queue_path);
    status = unit->begin(wait);
    if (!status.success()) return nullptr;
    return unit;
}

}  // namespace orv
