/*
 * Keeps records in slots of equal size, numbered from zero in the order they are added: the oldest
 * in a work file, the newest in pending_. add notes slot numbers in the caller's runs, flush moves
 * the pending slots to the file, and read collects runs from both places.
 */
#include "accounts/entry_spool.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "runtime/storage/posix_io.h"

namespace orv::accounts {
namespace {

// Records gathered before a write: a few thousand at a time.
constexpr size_t kPendingBytes = 1 << 20;

}  // namespace

// The file's name is already gone, so closing the descriptor frees its space.
EntrySpool::~EntrySpool() {
    if (fd_ >= 0) ::close(fd_);
}

FileStatus EntrySpool::add(std::string_view record, Runs& runs) {
    if (record.size() > kLongest)
        return FileStatus::boundary("a record of " + std::to_string(record.size()) +
                                    " bytes for the statements' work file");
    // Flushing moves slots from one term to the other, so numbers already handed out stay right.
    uint64_t at = written_ + pending_.size() / kSlot;
    pending_ += static_cast<char>(record.size());
    pending_.append(record);
    pending_.append(kLongest - record.size(), ' ');
    // A run of first 5 and count 3 ends at slot 8: a record going to 8 extends it, one going to 9
    // starts a new run.
    if (!runs.empty() && runs.back().first + runs.back().count == at)
        ++runs.back().count;
    else
        runs.push_back({at, 1});
    // With slots of 61 bytes the 17,190th pending record passes the limit and causes the write.
    return pending_.size() >= kPendingBytes ? flush() : FileStatus::ok();
}

FileStatus EntrySpool::flush() {
    if (pending_.empty()) return FileStatus::ok();
    if (fd_ < 0) {
        FileStatus st = io::create_unique(prefix_, "", path_, fd_);
        if (!st.success()) return st;
        ::unlink(path_.c_str());
    }
    FileStatus st = io::write_all(fd_, pending_, path_);
    if (!st.success()) return st;
    written_ += pending_.size() / kSlot;
    pending_.clear();
    return FileStatus::ok();
}

FileStatus EntrySpool::read(const Runs& runs, std::vector<std::string_view>& records) {
    records.clear();
    uint64_t total = 0;
    for (const Run& r : runs) total += r.count;
    // Sized once for all the runs, because the views handed out point into this buffer.
    read_buffer_.resize(total * kSlot);
    char* into = read_buffer_.data();
    for (const Run& r : runs) {
        size_t bytes = r.count * kSlot;
        uint64_t offset = r.first * kSlot;
        // Records still gathered in memory are there; the rest on disk.
        for (size_t done = 0; done < bytes;) {
            uint64_t at = offset + done;
            uint64_t on_disk = written_ * kSlot;
            if (at >= on_disk) {
                size_t n = bytes - done;
                pending_.copy(into + done, n, at - on_disk);
                done += n;
                continue;
            }
            // A run may straddle file and memory: with 100 slots written, slots 98 to 102 take two
            // from disk and three from pending_. A short read just goes round again.
            size_t n = static_cast<size_t>(std::min<uint64_t>(bytes - done, on_disk - at));
            ssize_t got = ::pread(fd_, into + done, n, static_cast<off_t>(at));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return status_from_errno(errno, "read " + path_);
            if (got == 0) return FileStatus::io_error("read " + path_ + ": it ends too soon");
            done += static_cast<size_t>(got);
        }
        into += bytes;
    }
    for (size_t i = 0; i < total; ++i) {
        const char* slot = read_buffer_.data() + i * kSlot;
        // The length byte drops the padding but keeps blanks that belong to the record.
        records.emplace_back(slot + 1, static_cast<unsigned char>(slot[0]));
    }
    return FileStatus::ok();
}

}  // namespace orv::accounts
