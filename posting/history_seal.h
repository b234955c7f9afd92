// The seals of a history file: each posting run that adds records to a
// year's file leaves a sealed batch beside them, in the same unit of work,
// so the records and their seal reach the disk together or not at all.
//
// A batch is one note in the file's meta table (see the README):
//   name  "seal NNNNNN"   (the batch number, from 000001)
//   value batch=N;at=YYYY-MM-DD HH:MM:SS;records=R;charges=C/S;payments=C/S;
//         adjustments=C/S;other=C/S;earlier=sealed|unsealed;prev=H;
//         entries=KEY DIGEST,...;hash=H
// and the note "seal_last" holds the number of the newest batch. R counts
// every record the batch added (headers and trailers too), C/S the count
// and the sum of its transactions by type. Each entry is a record's key and
// the first 16 hex digits of the SHA-256 of its key and record. hash is the
// SHA-256 of the value up to ";hash=", and prev the hash of the batch
// before (64 zeros for the first), so no batch can be changed, dropped or
// put between two others without breaking the chain.
//
// A file made before seals existed gets, at the first posting run into it,
// a first batch of every record it holds then, marked earlier=unsealed:
// from then on a change is seen; what happened before cannot be.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/type_totals.h"
#include "runtime/keyed_file.h"

namespace orv {

struct Seal {
    long batch = 0;
    std::string at;  // YYYY-MM-DD HH:MM:SS
    size_t records = 0;
    TypeTotals totals;
    bool unsealed_before = false;
    std::string prev;
    std::string entries;  // "KEY DIGEST,KEY DIGEST,..." as in the note
    std::string hash;

    // Each entry's key and digest, in order; false when one is not.
    bool each_entry(
        const std::function<void(std::string_view key, std::string_view digest)>& each) const;

    // The note's value without ";hash=...", which the hash is taken of.
    std::string body() const;
    std::string note() const { return body() + ";hash=" + hash; }
    static std::optional<Seal> parse(std::string_view note);
};

std::string seal_note_name(long batch);
std::string record_digest(std::string_view key, std::string_view record);
inline const std::string kNoSealYet(64, '0');

// The newest batch's number and hash (0 and 64 zeros when none).
FileStatus last_seal(KeyedStore& store, long& batch, std::string& hash);

// A batch being gathered. The records are kept packed (key and record, one
// after another) and their digests are taken when the batch is sealed,
// on several threads for a big batch: a nightly run of a hundred thousand
// records then costs a few milliseconds for them rather than tens.
class SealBuilder {
  public:
    void add(std::string_view key, std::string_view record);
    size_t records() const { return records_; }
    const TypeTotals& totals() const { return totals_; }
    // "KEY DIGEST,..." in the order the records were added.
    std::string entries() const;

  private:
    size_t records_ = 0;
    TypeTotals totals_;
    std::string packed_;  // key + record per record, each history::kLength + kKeyLength
};

// Seals the records gathered as the next batch, writing its notes in the
// unit the caller has begun. at is the run's time as YYYY-MM-DD HH:MM:SS.
// made tells the batch's number and hash (its entries are not kept).
FileStatus seal_batch(KeyedStore& store, const SealBuilder& batch, const std::string& at,
                      bool unsealed_before, Seal& made);

// What verifying a file's seals found: each problem names the batch or
// the record; sealed is false for a file no run has sealed yet.
struct SealCheck {
    bool sealed = false;
    std::vector<Seal> seals;
    std::vector<std::string> problems;
};
SealCheck verify_seals(KeyedStore& store);

}  // namespace orv
