#include "posting/history_seal.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <system_error>
#include <thread>

#include "records/amount.h"
#include "records/layouts.h"
#include "runtime/sha256.h"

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
    std::string_view date = key.substr(6, 6);
    return key.size() == history::kKeyLength && date != "000000" && date != "999999";
}

}  // namespace

std::string seal_note_name(long batch) {
    char name[32];
    std::snprintf(name, sizeof name, "seal %06ld", batch);
    return name;
}

std::string record_digest(std::string_view key, std::string_view record) {
    thread_local Sha256 sum;
    return sum.add(key).add(record).hex(16);
}

void SealBuilder::add(std::string_view key, std::string_view record) {
    ++records_;
    packed_.append(key);
    packed_.append(record);
    if (is_transaction(key))
        totals_.add(history::transaction_type.of(record), history::amount.of(record));
}

std::string SealBuilder::entries() const {
    constexpr size_t kPacked = history::kKeyLength + history::kLength;
    constexpr size_t kEntry = history::kKeyLength + 1 + 16 + 1;  // "KEY DIGEST,"
    std::string out(records_ * kEntry, ',');
    auto digest_range = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            std::string_view rec = std::string_view(packed_).substr(i * kPacked, kPacked);
            std::string_view key = rec.substr(0, history::kKeyLength);
            char* at = out.data() + i * kEntry;
            key.copy(at, key.size());
            at[key.size()] = ' ';
            record_digest(key, rec.substr(history::kKeyLength)).copy(at + key.size() + 1, 16);
        }
    };
    size_t threads =
        std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), records_ / 4096 + 1);
    std::vector<std::thread> workers;
    size_t share = records_ / threads + 1;
    for (size_t t = 1; t < threads; ++t) {
        try {
            workers.emplace_back(digest_range, std::min(records_, t * share),
                                 std::min(records_, (t + 1) * share));
        } catch (const std::system_error&) {
            digest_range(std::min(records_, t * share), std::min(records_, (t + 1) * share));
        }
    }
    digest_range(0, std::min(records_, share));
    for (std::thread& w : workers) w.join();
    if (!out.empty()) out.pop_back();  // the last comma
    return out;
}

bool Seal::each_entry(
    const std::function<void(std::string_view key, std::string_view digest)>& each) const {
    std::string_view list = entries;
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

std::string Seal::body() const {
    std::string s =
        "batch=" + std::to_string(batch) + ";at=" + at + ";records=" + std::to_string(records);
    for (int k = 0; k < TypeTotals::kKinds; ++k) {
        auto kind = static_cast<TypeTotals::Kind>(k);
        s += std::string(";") + TypeTotals::name(kind) + "=" + money(totals[kind]);
    }
    s += std::string(";earlier=") + (unsealed_before ? "unsealed" : "sealed");
    s += ";prev=" + prev + ";entries=";
    s += entries;
    return s;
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
    for (const char* name : {"batch", "at", "records", "earlier", "prev", "entries", "hash"})
        if (!fields.count(name)) return std::nullopt;
    Seal s;
    try {
        s.batch = std::stol(fields["batch"]);
        s.records = std::stoull(fields["records"]);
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
    s.hash = fields["hash"];
    s.entries = std::move(fields["entries"]);
    if (!s.each_entry([](std::string_view, std::string_view) {})) return std::nullopt;
    return s;
}

FileStatus last_seal(KeyedStore& store, long& batch, std::string& hash) {
    batch = 0;
    hash = kNoSealYet;
    std::string value;
    FileStatus st = store.get_note(kLastNote, value);
    if (st.is("23")) return FileStatus::ok();
    if (!st.success()) return st;
    try {
        batch = std::stol(value);
    } catch (const std::exception&) {
        return FileStatus::wrong_format("seal_last '" + value + "' is not a batch number");
    }
    st = store.get_note(seal_note_name(batch), value);
    if (!st.success()) return st;
    auto seal = Seal::parse(value);
    if (!seal) return FileStatus::wrong_format(seal_note_name(batch) + " is not a seal");
    hash = seal->hash;
    return FileStatus::ok();
}

FileStatus seal_batch(KeyedStore& store, const SealBuilder& batch, const std::string& at,
                      bool unsealed_before, Seal& made) {
    long last = 0;
    std::string prev;
    FileStatus st = last_seal(store, last, prev);
    if (!st.success()) return st;
    made = Seal();
    made.batch = last + 1;
    made.at = at;
    made.records = batch.records();
    made.totals = batch.totals();
    made.unsealed_before = unsealed_before;
    made.prev = prev;
    made.entries = batch.entries();
    // Built once: a big batch's entries run to megabytes.
    std::string note = made.body();
    made.entries.clear();
    made.entries.shrink_to_fit();
    made.hash = sha256_hex(note);
    note += ";hash=" + made.hash;
    st = store.set_note(seal_note_name(made.batch), note);
    if (st.success()) st = store.set_note(kLastNote, std::to_string(made.batch));
    return st;
}

SealCheck verify_seals(KeyedStore& store) {
    SealCheck out;
    auto problem = [&](std::string text) { out.problems.push_back(std::move(text)); };
    std::string value;
    FileStatus st = store.get_note(kLastNote, value);
    long last = 0;
    if (st.is("23")) {
        // No run has sealed the file; a stray batch note means its count was removed.
        if (store.get_note(seal_note_name(1), value).success())
            problem("seal_last is missing but batch 1 is there: the seals were tampered with");
        return out;
    }
    out.sealed = true;
    if (!st.success()) {
        problem("the seals cannot be read: " + st.describe());
        return out;
    }
    try {
        last = std::stol(value);
    } catch (const std::exception&) {
        problem("seal_last '" + value + "' is not a batch number");
        return out;
    }
    // Each key with the newest batch that sealed it and its digest then.
    struct Sealed {
        long batch;
        std::string digest;
    };
    std::map<std::string, Sealed> sealed;
    std::string prev = kNoSealYet;
    for (long b = 1; b <= last; ++b) {
        std::string name = seal_note_name(b);
        if (!store.get_note(name, value).success()) {
            problem("batch " + std::to_string(b) + ": its seal is missing");
            prev.clear();
            continue;
        }
        auto seal = Seal::parse(value);
        if (!seal || seal->batch != b) {
            problem("batch " + std::to_string(b) + ": its seal is not readable");
            prev.clear();
            continue;
        }
        if (sha256_hex(seal->body()) != seal->hash)
            problem("batch " + std::to_string(b) + ": its seal was altered");
        else if (!prev.empty() && seal->prev != prev)
            problem("batch " + std::to_string(b) + ": does not follow batch " +
                    std::to_string(b - 1) + " (the chain is broken)");
        prev = seal->hash;
        seal->each_entry([&](std::string_view key, std::string_view digest) {
            std::string k(key);
            auto it = sealed.find(k);
            if (it != sealed.end())
                problem("key " + k + ": removed after batch " + std::to_string(it->second.batch) +
                        " sealed it (batch " + std::to_string(b) +
                        " posted under its number again)");
            sealed[k] = {b, std::string(digest)};
        });
        out.seals.push_back(std::move(*seal));
    }
    if (store.get_note(seal_note_name(last + 1), value).success())
        problem("batch " + std::to_string(last + 1) + " is there but seal_last says " +
                std::to_string(last) + ": the seals were tampered with");
    std::map<std::string, bool> seen;
    st = store.each_record([&](std::string_view key, std::string_view record) {
        auto it = sealed.find(std::string(key));
        if (it == sealed.end()) {
            problem("key " + std::string(key) +
                    ": added outside a posting run (no batch sealed it)");
            return;
        }
        seen[it->first] = true;
        if (record_digest(key, record) != it->second.digest)
            problem("key " + std::string(key) + ": changed after batch " +
                    std::to_string(it->second.batch) + " sealed it");
    });
    if (!st.success()) problem("the records cannot be read: " + st.describe());
    for (const auto& [key, s] : sealed)
        if (!seen.count(key))
            problem("key " + key + ": removed after batch " + std::to_string(s.batch) +
                    " sealed it");
    return out;
}

}  // namespace orv
