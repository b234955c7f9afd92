#include "runtime/sort/sort.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/storage/posix_io.h"

namespace orv {

Sorter::Sorter(std::string work_path, size_t record_length, std::vector<SortKey> keys,
               size_t memory_budget)
    : work_path_(std::move(work_path)),
      record_length_(record_length),
      keys_(std::move(keys)),
      packed_(key_bytes() <= 16),
      budget_(std::max(memory_budget, record_length * 16)) {}

Sorter::~Sorter() {
    if (work_) std::fclose(work_);
}

bool Sorter::less(const char* a, const char* b) const {
    for (const SortKey& k : keys_) {
        int c = std::memcmp(a + k.offset, b + k.offset, k.length);
        if (c != 0) return c < 0;
    }
    return false;
}

PackedKey Sorter::pack(const char* record, uint32_t index) const {
    unsigned char key[16] = {};
    size_t at = 0;
    for (const SortKey& k : keys_) {
        std::memcpy(key + at, record + k.offset, k.length);
        at += k.length;
    }
    return PackedKey::of(std::string_view(reinterpret_cast<const char*>(key), sizeof key), index);
}

size_t Sorter::key_bytes() const {
    size_t n = 0;
    for (const SortKey& k : keys_) n += k.length;
    return n;
}

size_t Sorter::per_record_cost() const {
    return record_length_ + (packed_ ? sizeof(PackedKey) : sizeof(uint32_t));
}

// Keys of decimal digits only, as the queue's are (year, account, date):
// read as one number, whose order is the bytes' order since every key has
// as many digits, and sorted by radix, eight bits a pass, which keeps equal
// keys in input order. False, with nothing done, when a key holds anything
// but digits or has too many for one word.
bool Sorter::sort_digit_keys(const char* base, size_t n, std::vector<uint32_t>& order) const {
    if (key_bytes() > 19) return false;
    std::vector<uint64_t> keys(n), keys_to(n);
    std::vector<uint32_t> index_to(n);
    uint64_t all_bits = 0;
    for (size_t i = 0; i < n; ++i) {
        const char* rec = base + i * record_length_;
        uint64_t v = 0;
        for (const SortKey& k : keys_)
            for (size_t b = 0; b < k.length; ++b) {
                unsigned d = static_cast<unsigned char>(rec[k.offset + b]) - '0';
                if (d > 9) return false;
                v = v * 10 + d;
            }
        keys[i] = v;
        all_bits |= v;
        order[i] = static_cast<uint32_t>(i);
    }
    for (unsigned shift = 0; shift < 64 && (all_bits >> shift) != 0; shift += 8) {
        size_t starts[257] = {};
        for (uint64_t v : keys) ++starts[((v >> shift) & 0xff) + 1];
        for (int b = 0; b < 256; ++b) starts[b + 1] += starts[b];
        for (size_t i = 0; i < n; ++i) {
            size_t to = starts[(keys[i] >> shift) & 0xff]++;
            keys_to[to] = keys[i];
            index_to[to] = order[i];
        }
        keys.swap(keys_to);
        order.swap(index_to);
    }
    return true;
}

void Sorter::sort_chunk(std::vector<char>& chunk, std::vector<uint32_t>& order) {
    size_t n = chunk.size() / record_length_;
    order.resize(n);
    const char* base = chunk.data();
    if (packed_ && sort_digit_keys(base, n, order)) return;
    if (packed_) {
        std::vector<PackedKey> packed(n);
        for (size_t i = 0; i < n; ++i)
            packed[i] = pack(base + i * record_length_, static_cast<uint32_t>(i));
        std::sort(packed.begin(), packed.end());
        for (size_t i = 0; i < n; ++i) order[i] = packed[i].index;
        return;
    }
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
        return less(base + size_t(x) * record_length_, base + size_t(y) * record_length_);
    });
}

// A run in the work file holds each record followed by its input ordinal.
FileStatus Sorter::spill(std::vector<char>& chunk, uint64_t first_ordinal) {
    if (!work_) {
        // A name of its own, made exclusively (never through a link
        // planted in the folder) and removed at once: the work file is
        // nobody else's to see, and a run that dies leaves none behind.
        std::string made;
        int fd = -1;
        FileStatus st = io::create_unique(work_path_, "", made, fd);
        if (!st.success()) return st;
        ::unlink(made.c_str());
        work_ = ::fdopen(fd, "w+b");
        if (!work_) {
            st = status_from_errno(errno, "create sort work file " + made);
            ::close(fd);
            return st;
        }
    }
    std::vector<uint32_t> order;
    sort_chunk(chunk, order);
    std::fseek(work_, 0, SEEK_END);
    Run run;
    run.offset = std::ftell(work_);
    run.count = order.size();
    // Written through a small piece of memory, a few thousand records at a
    // time, so the budget holds.
    std::vector<char> piece;
    piece.reserve(std::min<size_t>(order.size(), 4096) * stride());
    auto flush = [&] {
        bool ok = std::fwrite(piece.data(), 1, piece.size(), work_) == piece.size();
        piece.clear();
        return ok;
    };
    for (uint32_t i : order) {
        uint64_t ordinal = first_ordinal + i;
        const char* rec = chunk.data() + size_t(i) * record_length_;
        piece.insert(piece.end(), rec, rec + record_length_);
        piece.insert(piece.end(), reinterpret_cast<const char*>(&ordinal),
                     reinterpret_cast<const char*>(&ordinal) + sizeof ordinal);
        if (piece.size() == piece.capacity() && !flush())
            return status_from_errno(errno, "write sort work file " + work_path_);
    }
    if (!flush() || std::fflush(work_) != 0)
        return status_from_errno(errno, "write sort work file " + work_path_);
    runs_.push_back(std::move(run));
    chunk.clear();
    return FileStatus::ok();
}

// Reads up to records whole records into chunk (cleared first); at_end
// once the input is exhausted. The input ending inside a record is "34".
FileStatus Sorter::read_chunk(SortInput& input, const std::string& name, std::vector<char>& chunk,
                              size_t records, bool& at_end) {
    // The chunk grows a piece at a time, from 64 KiB and doubling up to
    // pieces of 1 MiB, so a short queue costs a short chunk, not the whole
    // budget nor a whole piece.
    const size_t want = records * record_length_;
    chunk.clear();
    size_t have = 0;
    while (have < want) {
        size_t piece = std::clamp(have, size_t{64} << 10, size_t{1} << 20);
        if (chunk.size() == have) chunk.resize(std::min(want, have + piece));
        size_t n = 0;
        FileStatus st = input.read(chunk.data() + have, chunk.size() - have, n);
        if (!st.success()) return st;
        if (n == 0) {
            at_end = true;
            break;
        }
        have += n;
    }
    chunk.resize(have);
    if (have % record_length_ != 0) return FileStatus::boundary(name + " ends inside a record");
    total_ += have / record_length_;
    return FileStatus::ok();
}

namespace {

// A file read from its start, as the sort's input.
class FileInput : public SortInput {
  public:
    FileInput(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~FileInput() override { ::close(fd_); }
    FileStatus read(char* into, size_t want, size_t& got) override {
        for (;;) {
            ssize_t n = ::read(fd_, into, want);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return status_from_errno(errno, "read " + path_);
            got = static_cast<size_t>(n);
            return FileStatus::ok();
        }
    }

  private:
    int fd_;
    std::string path_;
};

}  // namespace

FileStatus Sorter::sort_file(const std::string& input_path) {
    int fd = -1;
    FileStatus opened = io::open_data_file(input_path, O_RDONLY, fd);
    if (!opened.success()) return failure_ = opened;
    FileInput input(fd, input_path);
    return sort_input(input, input_path);
}

FileStatus Sorter::sort_input(SortInput& input, const std::string& name) {
    size_t per_chunk = std::max<size_t>(1, budget_ / per_record_cost());
    std::vector<char> chunk;
    for (bool at_end = false; !at_end;) {
        FileStatus st = read_chunk(input, name, chunk, per_chunk, at_end);
        if (!st.success()) return failure_ = st;
        // A full chunk with more input to come goes to the work file; the
        // last one stays in memory only when it is the only one.
        size_t got = chunk.size() / record_length_;
        bool only = runs_.empty() && at_end;
        if (!only && got > 0) {
            st = spill(chunk, total_ - got);
            if (!st.success()) return failure_ = st;
        }
    }
    if (runs_.empty()) {
        memory_ = std::move(chunk);
        sort_chunk(memory_, order_);
    } else {
        size_t per_run = std::max<size_t>(stride() * 64, budget_ / runs_.size());
        per_run = per_run / stride() * stride();
        for (size_t i = 0; i < runs_.size(); ++i) {
            runs_[i].buffer.reserve(per_run);
            FileStatus st = fill(runs_[i]);
            if (!st.success()) return failure_ = st;
            if (runs_[i].count > 0) {
                note_head(i);
                heap_.push_back(i);
            }
        }
        std::make_heap(heap_.begin(), heap_.end(),
                       [this](size_t a, size_t b) { return merge_after(a, b); });
    }
    sorted_ = true;
    return FileStatus::ok();
}

void Sorter::note_head(size_t run_index) {
    if (packed_)
        runs_[run_index].head_key = pack(head(run_index), static_cast<uint32_t>(run_index));
}

// The heap keeps the run whose head comes first on top; between equal
// keys the earlier run, which holds the earlier input.
bool Sorter::merge_after(size_t a, size_t b) {
    if (packed_) return runs_[b].head_key < runs_[a].head_key;
    const char* x = head(a);
    const char* y = head(b);
    if (less(y, x)) return true;
    if (less(x, y)) return false;
    return a > b;
}

FileStatus Sorter::fill(Run& run) {
    size_t left = run.count - run.next;
    size_t want = std::min(left, run.buffer.capacity() / stride());
    if (want == 0) want = std::min<size_t>(left, 64);
    run.buffer.resize(want * stride());
    run.buffer_pos = 0;
    if (want == 0) return FileStatus::ok();
    std::fseek(work_, run.offset + static_cast<long>(run.next * stride()), SEEK_SET);
    if (std::fread(run.buffer.data(), 1, run.buffer.size(), work_) != run.buffer.size())
        return FileStatus::io_error("read sort work file " + work_path_);
    return FileStatus::ok();
}

const char* Sorter::head(size_t run_index) {
    Run& r = runs_[run_index];
    return r.buffer.data() + r.buffer_pos;
}

FileStatus Sorter::sort_return(std::string& record, uint64_t& ordinal) {
    if (!sorted_)
        return failure_.success() ? FileStatus::no_next_record("sort not started") : failure_;
    if (runs_.empty()) {
        if (memory_next_ >= order_.size()) return FileStatus::at_end();
        ordinal = order_[memory_next_];
        record.assign(memory_.data() + size_t(order_[memory_next_++]) * record_length_,
                      record_length_);
        return FileStatus::ok();
    }
    if (heap_.empty()) return FileStatus::at_end();
    auto cmp = [this](size_t a, size_t b) { return merge_after(a, b); };
    std::pop_heap(heap_.begin(), heap_.end(), cmp);
    size_t ri = heap_.back();
    heap_.pop_back();
    Run& r = runs_[ri];
    record.assign(head(ri), record_length_);
    std::memcpy(&ordinal, head(ri) + record_length_, sizeof ordinal);
    r.buffer_pos += stride();
    ++r.next;
    if (r.next < r.count) {
        if (r.buffer_pos >= r.buffer.size()) {
            FileStatus st = fill(r);
            if (!st.success()) {
                failure_ = st;
                heap_.clear();
                return st;
            }
        }
        note_head(ri);
        heap_.push_back(ri);
        std::push_heap(heap_.begin(), heap_.end(), cmp);
    }
    return FileStatus::ok();
}

FileStatus Sorter::end_sort() {
    if (work_) {
        std::fclose(work_);
        work_ = nullptr;
    }
    if (!failure_.success()) return failure_;
    return sorted_ ? FileStatus::ok() : FileStatus::no_next_record("sort not started");
}

}  // namespace orv
