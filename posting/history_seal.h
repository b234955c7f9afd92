// The seals of a history file: each posting run that adds records to a
// year's file leaves a sealed batch beside them, in the same unit of work,
// so the records and their seal reach the disk together or not at all.
//
// A batch is a few notes in the file's meta table (doc/storage.md):
//   "seal NNNNNN"              batch=N;at=YYYY-MM-DD HH:MM:SS;records=R;
//                              charges=C/S;payments=C/S;adjustments=C/S;other=C/S;
//                              earlier=sealed|unsealed;prev=H;parts=P;entries=E;hash=H
//   "seal NNNNNN part PPPPPP"  KEY DIGEST,KEY DIGEST,...  (P parts, 65536 entries at most)
//   "seal_last"                the newest batch's number
// R counts every record the batch added (headers and trailers too), C/S the
// count and the sum of its transactions by type. Each entry is a record's
// key and the first 16 hex digits of the SHA-256 of its key and record; E
// is the SHA-256 of the parts, each followed by a line feed. hash is the
// SHA-256 of the batch's value up to ";hash=", and prev the hash of the
// batch before (64 zeros for the first), so no batch can be changed,
// dropped or put between two others without breaking the chain. The parts
// are written as the run goes, so a run of any size holds one part at most.
//
// A file made before seals existed gets, at the first posting run into it,
// a first batch of every record it holds then, marked earlier=unsealed:
// from then on a change is seen; what happened before cannot be.
#pragma once

#include <deque>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/type_totals.h"
#include "runtime/base/sha256.h"
#include "runtime/storage/keyed_file.h"

namespace orv {

struct Seal {
    long batch = 0;
    std::string at;  // YYYY-MM-DD HH:MM:SS
    size_t records = 0;
    TypeTotals totals;
    bool unsealed_before = false;
    std::string prev;
    long parts = 0;
    std::string entries;  // the SHA-256 of the parts
    std::string hash;

    // The batch's value without ";hash=...", which the hash is taken of.
    std::string body() const;
    static std::optional<Seal> parse(std::string_view note);
};

std::string seal_note_name(long batch);
std::string seal_part_name(long batch, long part);
std::string record_digest(std::string_view key, std::string_view record);
inline const std::string kNoSealYet(64, '0');

// The newest batch's number and hash (0 and 64 zeros when none; the hash
// empty when that batch's seal is missing).
FileStatus last_seal(KeyedFile& file, long& batch, std::string& hash);

// The next batch of a file whose unit of work is begun, gathered as the
// run adds records. Each part's digests are taken on several threads when
// it is full, and the part is written then.
class SealBuilder {
  public:
    static constexpr size_t kPartEntries = 65536;
    explicit SealBuilder(KeyedFile& file, size_t part_entries = kPartEntries);
    void add(std::string_view key, std::string_view record);
    size_t records() const { return records_; }
    // The batch to follow when it is later than the file's own last one
    // (the journal's, for a file whose seals were removed or cut back).
    void follow(long batch, const std::string& chain) {
        if (batch < last_ || (batch == last_ && !prev_.empty())) return;
        last_ = batch;
        prev_ = chain;
    }
    // Writes the last part and the batch. at is the run's time as
    // YYYY-MM-DD HH:MM:SS; made tells the batch's number and hash.
    FileStatus seal(const std::string& at, bool unsealed_before, Seal& made);

  private:
    void write_part(bool last = false);

    KeyedFile& file_;
    size_t part_entries_;
    FileStatus status_;
    long last_ = 0;
    std::string prev_;
    long parts_ = 0;
    size_t records_ = 0;
    TypeTotals totals_;
    // Records of the part being gathered: each record's key and record one
    // after another, and where each starts and how long its key is (a
    // damaged file may hold records of any length). Every few thousand go
    // to a thread that takes their digests while the run goes on, so that
    // the digests cost the run nothing while it waits for its writes.
    struct Chunk {
        std::string packed;
        std::vector<size_t> starts;
        std::vector<size_t> key_lengths;
    };
    static constexpr size_t kChunkEntries = 4096;
    void digest_chunk();
    void take_digested();
    void join_part(const std::string& entries);
    Chunk chunk_;
    std::deque<std::future<std::string>> digesting_;
    std::string part_;  // the entries of the part digested so far
    size_t packed_records_ = 0;
    Sha256 entries_;  // of the parts, each followed by a line feed
    // Hashing the parts into entries_, on a thread (declared after it, so
    // that a builder given up part-way waits for it before entries_ goes).
    std::future<void> parts_hashed_;
};

// What verifying a file's seals found: each problem names the batch or
// the record; sealed is false for a file no run has sealed yet.
struct SealCheck {
    bool sealed = false;
    std::vector<Seal> seals;
    std::vector<std::string> problems;
};
SealCheck verify_seals(KeyedFile& file);

}  // namespace orv
