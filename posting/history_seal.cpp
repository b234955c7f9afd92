#include "posting/history_seal.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <system_error>

#include "records/amount.h"
#include "records/layouts.h"
#include "runtime/base/beside.h"

namespace orv {
namespace {

constexpr const char* kLastNote = "seal_last";

std::string money(const TypeTotal& t) {
    return std::to_string(t.count) + "/" + format_decimal_amount(t.cents);
}

std::optional<TypeTotal> parse_money(std::string_view text) {
    size_t slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    TypeTotal t;
    try {
        t.count = std::stoull(std::string(text.substr(0, slash)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    auto cents = parse_decimal_amount(text.substr(slash + 1));
    if (!cents) return std::nullopt;
    t.cents = *cents;
    return t;
}

bool is_transaction(std::string_view key) {
    if (key.size() != history::kKeyLength) return false;
    return !is_control_value(history::transaction_date.of(key));
}

// Each entry's key and digest of a part, in order; false when one is not.
bool each_entry(std::string_view list,
                const std::function<void(std::string_view key, std::string_view digest)>& each) {
    while (!list.empty()) {
        size_t end = list.find(',');
        std::string_view e = list.substr(0, end);
        size_t blank = e.rfind(' ');
        if (blank == std::string_view::npos) return false;
        each(e.substr(0, blank), e.substr(blank + 1));
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    }
    return true;
}

// A digest's 16 hex digits as a number; anything else matches no record.
uint64_t digest_bits(std::string_view hex) {
    uint64_t v = 0;
    if (hex.size() != 16) return ~uint64_t{0};
    for (char c : hex) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return ~uint64_t{0};
        v = v << 4 | static_cast<uint64_t>(d);
    }
    return v;
}

// "KEY DIGEST,..." of packed records (see SealBuilder).
std::string entries_of(const std::string& packed, const std::vector<size_t>& starts,
                       const std::vector<size_t>& key_lengths) {
    size_t records = starts.size();
    std::string out;
    // Each entry: its key, a blank, 16 digits and a comma.
    out.reserve(records * (15 + 1 + 16 + 1));
    for (size_t i = 0; i < records; ++i) {
        size_t end = i + 1 < records ? starts[i + 1] : packed.size();
        std::string_view rec = std::string_view(packed).substr(starts[i], end - starts[i]);
        std::string_view key = rec.substr(0, key_lengths[i]);
        if (i > 0) out += ',';
        out += key;
        out += ' ';
        out += record_digest(key, rec.substr(key.size()));
    }
    return out;
}

}  // namespace

std::string seal_note_name(long batch) {
    char name[40];
    std::snprintf(name, sizeof name, "seal %06ld", batch);
    return name;
}

std::string seal_part_name(long batch, long part) {
    char name[64];
    std::snprintf(name, sizeof name, "seal %06ld part %06ld", batch, part);
    return name;
}

std::string record_digest(std::string_view key, std::string_view record) {
    thread_local Sha256 sum;
    return sum.add(key).add(record).hex(16);
}

std::string Seal::body() const {
    std::string s =
        "batch=" + std::to_string(batch) + ";at=" + at + ";records=" + std::to_string(records);
    for (int k = 0; k < TypeTotals::kKinds; ++k) {
        auto kind = static_cast<TypeTotals::Kind>(k);
        s += std::string(";") + TypeTotals::name(kind) + "=" + money(totals[kind]);
    }
    s += std::string(";earlier=") + (unsealed_before ? "unsealed" : "sealed");
    return s + ";prev=" + prev + ";parts=" + std::to_string(parts) + ";entries=" + entries;
}

std::optional<Seal> Seal::parse(std::string_view note) {
    std::map<std::string, std::string, std::less<>> fields;
    while (!note.empty()) {
        size_t end = note.find(';');
        std::string_view part = note.substr(0, end);
        size_t eq = part.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        fields[std::string(part.substr(0, eq))] = std::string(part.substr(eq + 1));
        note = end == std::string_view::npos ? std::string_view() : note.substr(end + 1);
    }
    for (const char* name :
         {"batch", "at", "records", "earlier", "prev", "parts", "entries", "hash"})
        if (!fields.count(name)) return std::nullopt;
    Seal s;
    try {
        s.batch = std::stol(fields["batch"]);
        s.records = std::stoull(fields["records"]);
        s.parts = std::stol(fields["parts"]);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    s.at = fields["at"];
    for (int k = 0; k < TypeTotals::kKinds; ++k) {
        auto kind = static_cast<TypeTotals::Kind>(k);
        auto it = fields.find(TypeTotals::name(kind));
        if (it == fields.end()) return std::nullopt;
        auto t = parse_money(it->second);
        if (!t) return std::nullopt;
        s.totals.by_kind[kind] = *t;
    }
    s.unsealed_before = fields["earlier"] == "unsealed";
    s.prev = fields["prev"];
    s.entries = fields["entries"];
    s.hash = fields["hash"];
    return s;
}

FileStatus last_seal(KeyedFile& file, long& batch, std::string& hash) {
    batch = 0;
    hash = kNoSealYet;
    std::string value;
    FileStatus st = file.get_note(kLastNote, value);
    if (st.is("23")) return FileStatus::ok();
    if (!st.success()) return st;
    try {
        batch = std::stol(value);
    } catch (const std::exception&) {
        return FileStatus::wrong_format("seal_last '" + value + "' is not a batch number");
    }
    st = file.get_note(seal_note_name(batch), value);
    // The newest batch taken out behind the runs' backs: its number still
    // counts, its hash is not known (the next batch then breaks the chain,
    // and check names both), and the night's run goes on.
    if (st.is("23")) {
        hash.clear();
        return FileStatus::ok();
    }
    if (!st.success()) return st;
    auto seal = Seal::parse(value);
    if (!seal) return FileStatus::wrong_format(seal_note_name(batch) + " is not a seal");
    hash = seal->hash;
    return FileStatus::ok();
}

SealBuilder::SealBuilder(KeyedFile& file, size_t part_entries)
    : file_(file), part_entries_(part_entries) {
    status_ = last_seal(file_, last_, prev_);
}

void SealBuilder::add(std::string_view key, std::string_view record) {
    ++records_;
    ++packed_records_;
    chunk_.starts.push_back(chunk_.packed.size());
    chunk_.key_lengths.push_back(key.size());
    chunk_.packed.append(key);
    chunk_.packed.append(record);
    if (chunk_.starts.size() == kChunkEntries) digest_chunk();
    if (is_transaction(key) && record.size() == history::kLength)
        totals_.add(history::transaction_type.of(record), history::amount.of(record));
    if (packed_records_ == part_entries_) write_part();
}

void SealBuilder::digest_chunk() {
    if (chunk_.starts.empty()) return;
    digesting_.push_back(beside([chunk = std::move(chunk_)] {
        return entries_of(chunk.packed, chunk.starts, chunk.key_lengths);
    }));
    chunk_ = Chunk();
    // What the threads have done already joins the part now, while the run
    // waits for its writes anyway, rather than all at the part's end.
    while (!digesting_.empty() &&
           digesting_.front().wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        take_digested();
}

void SealBuilder::take_digested() {
    std::string entries = digesting_.front().get();
    digesting_.pop_front();
    join_part(entries);
}

void SealBuilder::join_part(const std::string& entries) {
    if (!part_.empty() && !entries.empty()) part_ += ',';
    part_ += entries;
}

void SealBuilder::write_part(bool last) {
    // The part waits for every digest now: the last chunk's are taken here
    // rather than on a thread started only to be waited for (a night's
    // whole batch is one such chunk).
    while (!digesting_.empty()) take_digested();
    if (!chunk_.starts.empty()) {
        join_part(entries_of(chunk_.packed, chunk_.starts, chunk_.key_lengths));
        chunk_ = Chunk();
    }
    packed_records_ = 0;
    ++parts_;
    if (status_.success()) status_ = file_.set_note(seal_part_name(last_ + 1, parts_), part_);
    // The batch's hash of its parts goes on beside the run, part after part
    // in their order: the one before is long done (a part takes the run far
    // longer to gather than to hash), and so at most one part waits here.
    if (parts_hashed_.valid()) parts_hashed_.wait();
    // The seal's own part is waited for at once: no thread for it.
    parts_hashed_ =
        beside([this, part = std::move(part_)] { entries_.add(part).add("\n"); }, !last);
    part_ = std::string();
}

FileStatus SealBuilder::seal(const std::string& at, bool unsealed_before, Seal& made) {
    if (packed_records_ || parts_ == 0) write_part(/*last=*/true);
    if (!status_.success()) return status_;
    made = Seal();
    made.batch = last_ + 1;
    made.at = at;
    made.records = records_;
    made.totals = totals_;
    made.unsealed_before = unsealed_before;
    made.prev = prev_;
    made.parts = parts_;
    parts_hashed_.wait();
    made.entries = entries_.hex();
    std::string note = made.body();
    made.hash = sha256_hex(note);
    FileStatus st = file_.set_note(seal_note_name(made.batch), note + ";hash=" + made.hash);
    if (st.success()) st = file_.set_note(kLastNote, std::to_string(made.batch));
    return st;
}

namespace {

// The check of a file's seals, step by step: the count of batches, each
// batch's seal and its list of entries, then the records against the
// entries.
class SealVerifier {
  public:
    explicit SealVerifier(KeyedFile& file) : file_(file) {}

    SealCheck run() {
        long last = 0;
        if (!read_last(last)) return std::move(out_);
        for (long b = 1; b <= last; ++b) check_batch(b);
        std::string value;
        if (file_.get_note(seal_note_name(last + 1), value).success())
            problem("batch " + std::to_string(last + 1) + " is there but seal_last says " +
                    std::to_string(last) + ": the seals were tampered with");
        drop_keys_sealed_twice();
        check_records();
        return std::move(out_);
    }

  private:
    // Every entry of every batch, compact: a year of a busy practice is a
    // million of them.
    struct Sealed {
        std::string key;  // 15 characters: no allocation of its own
        uint64_t digest;
        long batch;
        bool seen;
    };

    void problem(std::string text) { out_.problems.push_back(std::move(text)); }

    // How many batches the file says it has; false when there is nothing
    // further to check.
    bool read_last(long& last) {
        std::string value;
        FileStatus st = file_.get_note(kLastNote, value);
        if (st.is("23")) {
            // No run has sealed the file; a stray batch means its count was removed.
            if (file_.get_note(seal_note_name(1), value).success())
                problem("seal_last is missing but batch 1 is there: the seals were tampered with");
            return false;
        }
        out_.sealed = true;
        if (!st.success()) {
            problem("the seals cannot be read: " + st.describe());
            return false;
        }
        try {
            last = std::stol(value);
        } catch (const std::exception&) {
            problem("seal_last '" + value + "' is not a batch number");
            return false;
        }
        return true;
    }

    // A batch's seal: there, readable, its own hash, following the batch
    // before; then its list of entries.
    void check_batch(long b) {
        std::string batch = "batch " + std::to_string(b), value;
        if (!file_.get_note(seal_note_name(b), value).success()) {
            problem(batch + ": its seal is missing");
            prev_.clear();
            return;
        }
        auto seal = Seal::parse(value);
        if (!seal || seal->batch != b) {
            problem(batch + ": its seal is not readable");
            prev_.clear();
            return;
        }
        if (sha256_hex(seal->body()) != seal->hash)
            problem(batch + ": its seal was altered");
        else if (!prev_.empty() && seal->prev != prev_)
            problem(batch + ": does not follow batch " + std::to_string(b - 1) +
                    " (the chain is broken)");
        prev_ = seal->hash;
        if (!read_entries(*seal)) problem(batch + ": its list of entries was altered");
        out_.seals.push_back(std::move(*seal));
    }

    // The batch's parts, each one's entries gathered; false when a part is
    // missing or they do not add up to what the seal says.
    bool read_entries(const Seal& seal) {
        Sha256 parts;
        size_t entries = 0;
        bool whole = true;
        for (long p = 1; p <= seal.parts; ++p) {
            std::string part;
            if (!file_.get_note(seal_part_name(seal.batch, p), part).success()) {
                whole = false;
                continue;
            }
            parts.add(part).add("\n");
            whole =
                whole && each_entry(part, [&](std::string_view key, std::string_view digest) {
                    ++entries;
                    sealed_.push_back({std::string(key), digest_bits(digest), seal.batch, false});
                });
        }
        return whole && parts.hex() == seal.entries && entries == seal.records;
    }

    // By key, and within a key by batch: a key sealed twice was removed
    // after the first batch and posted under again by the later one.
    void drop_keys_sealed_twice() {
        std::stable_sort(sealed_.begin(), sealed_.end(),
                         [](const Sealed& a, const Sealed& b) { return a.key < b.key; });
        size_t kept = 0;
        for (size_t i = 0; i < sealed_.size(); ++i) {
            if (i + 1 < sealed_.size() && sealed_[i + 1].key == sealed_[i].key) {
                problem("key " + sealed_[i].key + ": removed after batch " +
                        std::to_string(sealed_[i].batch) + " sealed it (batch " +
                        std::to_string(sealed_[i + 1].batch) + " posted under its number again)");
                continue;
            }
            if (kept != i) sealed_[kept] = std::move(sealed_[i]);
            ++kept;
        }
        sealed_.resize(kept);
    }

    // Each record against its entry: none added, changed or removed.
    void check_records() {
        FileStatus st = file_.each_record([&](std::string_view key, std::string_view record) {
            auto it =
                std::lower_bound(sealed_.begin(), sealed_.end(), key,
                                 [](const Sealed& s, std::string_view k) { return s.key < k; });
            if (it == sealed_.end() || it->key != key) {
                problem("key " + std::string(key) +
                        ": added outside a posting run (no batch sealed it)");
                return;
            }
            it->seen = true;
            if (digest_bits(record_digest(key, record)) != it->digest)
                problem("key " + std::string(key) + ": changed after batch " +
                        std::to_string(it->batch) + " sealed it");
        });
        if (!st.success()) problem("the records cannot be read: " + st.describe());
        for (const Sealed& s : sealed_)
            if (!s.seen)
                problem("key " + s.key + ": removed after batch " + std::to_string(s.batch) +
                        " sealed it");
    }

    KeyedFile& file_;
    SealCheck out_;
    std::vector<Sealed> sealed_;
    std::string prev_ = kNoSealYet;  // the hash the next batch must follow
};

}  // namespace

SealCheck verify_seals(KeyedFile& file) {
    return SealVerifier(file).run();
}

}  // namespace orv
