// The database engine: a practice is one schema of a PostgreSQL database,
// each data file one table of it under the file's own name, so that users
// and orvfile go on naming files as they always have.
//
//   orv_files(name PRIMARY KEY, organisation, record_length, key_offset,
//             key_length)                    what each file is
//   orv_notes(file, name, value)             notes kept beside a file's records
//   "PATIENT.DAT", "HISTRY92.DAT", ...       (key bytea PRIMARY KEY, record bytea)
//   "STATIC.DAT", "ARTRANS.DAT"              (n bigint identity PRIMARY KEY, record bytea)
//   orv_printed(n, name UNIQUE, kept_at, program, chart, sha256, document)
//                                            kept copies of printed documents
//   orv_journal(n, block)                    the posting journal, a row a run
//
// orv_printed and orv_journal are only ever inserted into: no role the
// practice grants may update or delete their rows, and a trigger
// (orv_insert_only) refuses UPDATE, DELETE and TRUNCATE on them to every
// role, their owner's too.
//
// Keys are bytea, which compares bytewise: the order the programs rely on.
// Every statement takes its values as parameters and every name is quoted
// by libpq, so no record or file name can change a statement.
//
// The queue on a database needs no lock of its own: a walkout's records go
// in with one transaction; a posting run reads the queue and deletes it in
// the transaction that writes the history, with one snapshot for the whole
// run, so it removes exactly the records it posts, and a walkout committing
// meanwhile neither waits for it nor is lost. Posting runs exclude each
// other with an advisory lock of the run's session.
#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <set>

#include "runtime/storage/engines.h"
#include "runtime/storage/file_names.h"
#include "runtime/storage/postgres/connection.h"
#include "runtime/storage/postgres/login_roles.h"
#include "runtime/storage/postgres/practice_rules.h"

namespace orv {
namespace {

using pg::Connection;
using pg::Result;

std::string organisation_name(Organisation o) {
    return o == Organisation::Relative ? "relative" : "indexed";
}

// Rows are fetched in batches so that a reader holds no transaction open
// (a history display waiting for a key blocks nobody) and a large file is
// never all in memory.
constexpr int kBatch = 256;

// Inside a posting run's transaction the writes are gathered and go to the
// server together by COPY (a round trip per record would cost the run most
// of its time): what is gathered answers reads of its keys, and is sent
// before any read that could meet it and before the commit.
constexpr size_t kGatherLimit = 50000;
// Once this many are gathered, and as long as the unit has not had to ask
// the server for this file's records, they go into a COPY left open, so
// that the server takes them in while the run makes the next ones.
constexpr size_t kStreamChunk = 4096;

class DatabaseStore : public KeyedStore {
  public:
    // gather: inside a posting run. made_here: the table was made empty in
    // the unit the run's writes belong to, so no key can be on file but
    // those the run itself wrote.
    DatabaseStore(std::shared_ptr<Connection> c, std::string name, bool gather = false,
                  bool made_here = false)
        : c_(std::move(c)),
          name_(std::move(name)),
          table_(c_->table(name_)),
          gather_(gather),
          made_here_(made_here) {}
    ~DatabaseStore() override {
        if (streaming_) c_->abandon_copy();
        while (units_ > 0) rollback_unit();
    }

    FileStatus read_key(std::string_view key, std::string& record) override {
        if (auto it = gathered_.find(std::string(key)); it != gathered_.end()) {
            record = it->second;
            position_ = std::string(key);
            include_position_ = false;
            return FileStatus::ok();
        }
        drop_batch();
        position_ = std::string(key);
        include_position_ = false;
        reading_from_server();
        Result r;
        FileStatus st =
            c_->exec("SELECT record FROM " + table_ + " WHERE key = $1", {key}, r, what("read"));
        if (!st.success()) return st;
        if (r.rows() == 0) return FileStatus::not_found();
        record.assign(r.value(0, 0));
        return FileStatus::ok();
    }

    FileStatus start_not_less(std::string_view key) override {
        reading_from_server();
        FileStatus sent = send_gathered();
        if (!sent.success()) return sent;
        drop_batch();
        position_ = std::string(key);
        include_position_ = true;
        FileStatus st = fill_batch();
        if (!st.success()) return st;
        return batch_.rows() > 0 ? FileStatus::ok() : FileStatus::not_found();
    }

    FileStatus read_next(std::string& key, std::string& record) override {
        if (!gathered_.empty()) {
            FileStatus sent = send_gathered();
            if (!sent.success()) return sent;
            drop_batch();
        }
        if (next_row_ >= batch_.rows()) {
            if (batch_done_) return FileStatus::at_end();
            FileStatus st = fill_batch();
            if (!st.success()) return st;
            if (batch_.rows() == 0) return FileStatus::at_end();
        }
        key.assign(batch_.value(next_row_, 0));
        record.assign(batch_.value(next_row_, 1));
        ++next_row_;
        position_ = key;
        include_position_ = false;
        return FileStatus::ok();
    }

    FileStatus insert(std::string_view key, std::string_view record) override {
        if (gather_ && c_->depth() > 0) {
            auto [at, fresh] = gathered_.emplace(std::string(key), std::string(record));
            if (!fresh) return FileStatus::duplicate_key();
            unsent_.push_back(at);
            if (may_stream_ && unsent_.size() >= kStreamChunk) {
                FileStatus st = stream_unsent();
                if (!st.success()) return st;
            }
            return gathered_.size() >= kGatherLimit ? send_gathered() : FileStatus::ok();
        }
        drop_batch();
        Result r;
        // ON CONFLICT answers a taken key without failing the transaction
        // the write belongs to.
        FileStatus st = c_->exec(
            "INSERT INTO " + table_ + "(key, record) VALUES($1, $2) ON CONFLICT (key) DO NOTHING",
            {key, record}, r, what("write"));
        if (!st.success()) return st;
        return r.affected() == 1 ? FileStatus::ok() : FileStatus::duplicate_key();
    }

    FileStatus each_record(
        const std::function<void(std::string_view, std::string_view)>& each) override {
        FileStatus sent = send_gathered();
        if (!sent.success()) return sent;
        std::string after;
        bool first = true;
        for (;;) {
            Result r;
            FileStatus st =
                first ? c_->exec("SELECT key, record FROM " + table_ + " ORDER BY key LIMIT 10000",
                                 {}, r, what("read"))
                      : c_->exec("SELECT key, record FROM " + table_ +
                                     " WHERE key > $1 ORDER BY key LIMIT 10000",
                                 {after}, r, what("read"));
            if (!st.success()) return st;
            first = false;
            for (int i = 0; i < r.rows(); ++i) each(r.value(i, 0), r.value(i, 1));
            if (r.rows() < 10000) return FileStatus::ok();
            after.assign(r.value(r.rows() - 1, 0));
        }
    }

    FileStatus each_key_between(std::string_view low, std::string_view high,
                                const std::function<void(std::string_view)>& each) override {
        auto near = gathered_.lower_bound(std::string(low));
        if (near != gathered_.end() && near->first <= high) {
            FileStatus sent = send_gathered();
            if (!sent.success()) return sent;
        }
        reading_from_server();
        Result r;
        FileStatus st =
            c_->exec("SELECT key FROM " + table_ + " WHERE key >= $1 AND key <= $2 ORDER BY key",
                     {low, high}, r, what("read"));
        if (!st.success()) return st;
        for (int i = 0; i < r.rows(); ++i) each(r.value(i, 0));
        return FileStatus::ok();
    }

    FileStatus each_key_in_ranges(const std::vector<std::pair<std::string, std::string>>& ranges,
                                  const std::function<void(std::string_view)>& each) override {
        if (ranges.empty()) return FileStatus::ok();
        size_t width = ranges.front().first.size();
        std::string lows, highs;
        for (const auto& [low, high] : ranges) {
            if (low.size() != width || high.size() != width)
                return KeyedStore::each_key_in_ranges(ranges, each);
            lows += low;
            highs += high;
        }
        reading_from_server();
        // The ranges go as two strings of equal-length bounds, cut apart by
        // the server: one statement whatever their number. The gathered
        // records the server has not seen yet are merged in.
        Result r;
        std::string count = std::to_string(ranges.size()), length = std::to_string(width);
        FileStatus st = c_->exec(
            "SELECT t.key FROM generate_series(0, $3::text::integer - 1) AS i, LATERAL (SELECT "
            "key FROM " +
                table_ +
                " WHERE key >= substring($1::bytea FROM i * $4::text::integer + 1 FOR "
                "$4::text::integer) AND key <= substring($2::bytea FROM i * $4::text::integer + 1 "
                "FOR "
                "$4::text::integer) ORDER BY key) AS t ORDER BY i, t.key",
            {lows, highs, count, length}, r, what("read"));
        if (!st.success()) return st;
        int row = 0;
        for (const auto& [low, high] : ranges) {
            auto held = gathered_.lower_bound(low);
            while (row < r.rows() || held != gathered_.end()) {
                std::string_view on_file = row < r.rows() ? r.value(row, 0) : std::string_view();
                bool file_in = row < r.rows() && on_file <= std::string_view(high);
                bool held_in = held != gathered_.end() && held->first <= high;
                if (!file_in && !held_in) break;
                if (held_in && (!file_in || held->first < on_file)) {
                    each((held++)->first);
                } else {
                    if (held_in && held->first == on_file) ++held;
                    each(on_file);
                    ++row;
                }
            }
        }
        return FileStatus::ok();
    }

    FileStatus begin_unit() override {
        if (units_ > 0) return FileStatus::ok();
        FileStatus st = c_->begin();
        if (st.success()) ++units_;
        return st;
    }
    FileStatus commit_unit() override {
        may_stream_ = true;
        if (units_ == 0) return FileStatus::ok();
        FileStatus sent = send_gathered();
        --units_;
        if (!sent.success()) {
            c_->rollback();
            return sent;
        }
        return c_->commit();
    }
    void rollback_unit() override {
        gathered_.clear();
        unsent_.clear();
        may_stream_ = true;
        if (streaming_) {
            // The COPY's rows are gone: the whole unit with them.
            streaming_ = false;
            c_->rollback();
        }
        if (units_ == 0) return;
        units_ = 0;
        c_->rollback();
    }

    FileStatus get_note(std::string_view name, std::string& value) override {
        Result r;
        FileStatus st = c_->exec(
            "SELECT value FROM " + c_->table("orv_notes") + " WHERE file = $1 AND name = $2",
            {name_, name}, r, what("read note"));
        if (!st.success()) return st;
        if (r.rows() == 0) return FileStatus::not_found();
        value.assign(r.value(0, 0));
        return FileStatus::ok();
    }

    FileStatus set_note(std::string_view name, std::string_view value) override {
        Result r;
        return c_->exec("INSERT INTO " + c_->table("orv_notes") +
                            "(file, name, value) VALUES($1, $2, $3) ON CONFLICT (file, name) "
                            "DO UPDATE SET value = EXCLUDED.value",
                        {name_, name, value}, r, what("write note"));
    }

    FileStatus each_note(
        const std::function<void(std::string_view, std::string_view)>& each) override {
        Result r;
        FileStatus st = c_->exec(
            "SELECT name, value FROM " + c_->table("orv_notes") + " WHERE file = $1 ORDER BY name",
            {name_}, r, what("read notes"));
        if (!st.success()) return st;
        for (int i = 0; i < r.rows(); ++i) each(r.value(i, 0), r.value(i, 1));
        return FileStatus::ok();
    }

  private:
    // The gathered records into the table. One already on file as it would
    // be written (a trailer of an account whose header was lost) is left as
    // it is, as a single write answering "22" leaves it; one that differs
    // would be a record lost, and fails the unit.
    FileStatus send_gathered() {
        if (gathered_.empty() && !streaming_) return FileStatus::ok();
        std::vector<std::pair<std::string_view, std::string_view>> rows;
        // Straight into the table when no key is there yet (the usual
        // case); only when one is, through a table of their own.
        FileStatus st;
        if (streaming_) {
            for (auto row : unsent_) c_->put_copy_row(row->first, row->second);
            streaming_ = false;
            st = c_->close_copy();
            if (made_here_) {
                // The COPY's rows are no longer held here, so a key it met
                // twice cannot be answered alone: the unit fails.
                gathered_.clear();
                unsent_.clear();
                if (st.is_duplicate_key()) {
                    c_->rollback();
                    return FileStatus::io_error(c_->describe() + ": write " + name_ +
                                                ": a key of the run was written twice");
                }
                return st;
            }
        } else {
            rows.reserve(gathered_.size());
            for (const auto& [k, r] : gathered_) rows.emplace_back(k, r);
            st = c_->copy_rows_or_undo(table_ + "(key, record)", rows, what("write"));
        }
        unsent_.clear();
        if (!st.is_duplicate_key()) {
            gathered_.clear();
            return st;
        }
        if (rows.empty())
            for (const auto& [k, r] : gathered_) rows.emplace_back(k, r);
        st = c_->exec("CREATE TEMP TABLE IF NOT EXISTS orv_gathered(key bytea, record bytea)",
                      what("write"));
        if (st.success()) st = c_->exec("TRUNCATE orv_gathered", what("write"));
        if (st.success()) st = c_->copy_rows("orv_gathered(key, record)", rows, what("write"));
        gathered_.clear();
        if (!st.success()) return st;
        Result r;
        st = c_->exec("WITH put AS (INSERT INTO " + table_ +
                          "(key, record) SELECT key, record FROM orv_gathered ORDER BY key "
                          "ON CONFLICT (key) DO NOTHING RETURNING key) "
                          "SELECT count(*)::text FROM orv_gathered g WHERE NOT EXISTS "
                          "(SELECT 1 FROM put WHERE put.key = g.key) AND g.record IS DISTINCT "
                          "FROM (SELECT t.record FROM " +
                          table_ + " t WHERE t.key = g.key)",
                      {}, r, what("write"));
        if (!st.success()) return st;
        if (r.rows() != 1 || r.value(0, 0) != std::string_view("0"))
            return FileStatus::io_error(c_->describe() + ": write " + name_ +
                                        ": a key of the run was already on file with another "
                                        "record");
        return FileStatus::ok();
    }

    // What was gathered since the last send goes into the open COPY
    // (opened now if need be).
    FileStatus stream_unsent() {
        if (!streaming_) {
            FileStatus st = c_->open_copy(
                table_ + "(key, record)", what("write"), [this] { return send_gathered(); },
                made_here_);
            if (!st.success()) return st;
            streaming_ = true;
        }
        for (auto row : unsent_) c_->put_copy_row(row->first, row->second);
        // Into a table made in this unit the COPY can fail only on a key
        // of its own met twice, which undoes the unit: nothing need be
        // held to answer for the rows, and reads of them go to the server.
        // Elsewhere they stay gathered, to be sent again apart from a key
        // already on file.
        if (made_here_)
            for (auto row : unsent_) gathered_.erase(row);
        unsent_.clear();
        return FileStatus::ok();
    }

    // A read the gathered records cannot answer goes to the server, which
    // ends the open COPY first; this file's records are then gathered and
    // sent in batches for the rest of the unit, since a run that reads a
    // file as it writes it would otherwise end a COPY at every read.
    void reading_from_server() {
        if (streaming_) may_stream_ = false;
    }

    std::string what(const char* op) const { return std::string(op) + " " + name_; }
    void drop_batch() {
        batch_ = Result();
        next_row_ = 0;
        batch_done_ = false;
    }
    FileStatus fill_batch() {
        std::string sql = "SELECT key, record FROM " + table_ +
                          (include_position_ ? " WHERE key >= $1" : " WHERE key > $1") +
                          " ORDER BY key LIMIT " + std::to_string(kBatch);
        FileStatus st = c_->exec(sql, {position_}, batch_, what("read"));
        next_row_ = 0;
        if (!st.success()) {
            batch_ = Result();
            return st;
        }
        batch_done_ = batch_.rows() < kBatch;
        if (batch_.rows() > 0) {
            // The next batch starts after the last key of this one.
            position_.assign(batch_.value(batch_.rows() - 1, 0));
            include_position_ = false;
        }
        return FileStatus::ok();
    }

    std::shared_ptr<Connection> c_;
    std::string name_, table_;
    std::string position_;
    bool include_position_ = true;
    Result batch_;
    int next_row_ = 0;
    bool batch_done_ = false;
    int units_ = 0;
    bool gather_ = false;
    std::map<std::string, std::string> gathered_;
    // Gathered records not yet in a COPY, in the order they came.
    std::vector<std::map<std::string, std::string>::iterator> unsent_;
    bool made_here_ = false;
    bool streaming_ = false;  // this file's COPY is open
    bool may_stream_ = true;
};

// A file made new, in the engine's unit begun for it: the file's commit
// commits that unit too, its rollback (or a close uncommitted) undoes it.
class DatabaseBuild : public KeyedStore {
  public:
    DatabaseBuild(std::shared_ptr<Connection> c, std::unique_ptr<DatabaseStore> store)
        : c_(std::move(c)), store_(std::move(store)) {}
    ~DatabaseBuild() override {
        store_.reset();
        if (open_) c_->rollback();
    }

    FileStatus read_key(std::string_view key, std::string& record) override {
        return store_->read_key(key, record);
    }
    FileStatus start_not_less(std::string_view key) override { return store_->start_not_less(key); }
    FileStatus read_next(std::string& key, std::string& record) override {
        return store_->read_next(key, record);
    }
    FileStatus insert(std::string_view key, std::string_view record) override {
        return store_->insert(key, record);
    }
    FileStatus each_record(
        const std::function<void(std::string_view, std::string_view)>& each) override {
        return store_->each_record(each);
    }
    FileStatus each_key_between(std::string_view low, std::string_view high,
                                const std::function<void(std::string_view)>& each) override {
        return store_->each_key_between(low, high, each);
    }
    FileStatus each_key_in_ranges(const std::vector<std::pair<std::string, std::string>>& ranges,
                                  const std::function<void(std::string_view)>& each) override {
        return store_->each_key_in_ranges(ranges, each);
    }
    FileStatus begin_unit() override { return store_->begin_unit(); }
    FileStatus commit_unit() override {
        FileStatus st = store_->commit_unit();
        if (!open_) return st;
        open_ = false;
        if (st.success()) return c_->commit();
        c_->rollback();
        return st;
    }
    void rollback_unit() override {
        store_->rollback_unit();
        if (!open_) return;
        open_ = false;
        c_->rollback();
    }
    FileStatus get_note(std::string_view name, std::string& value) override {
        return store_->get_note(name, value);
    }
    FileStatus set_note(std::string_view name, std::string_view value) override {
        return store_->set_note(name, value);
    }
    FileStatus each_note(
        const std::function<void(std::string_view, std::string_view)>& each) override {
        return store_->each_note(each);
    }

  private:
    std::shared_ptr<Connection> c_;
    std::unique_ptr<DatabaseStore> store_;
    bool open_ = true;  // the engine's unit begun for the file
};

class DatabasePosting;

// A keyed file written as one transaction. Into a file made in it, whose
// keys can only be the write's own, the records are held until the commit
// and go to the server by COPY, all in one statement (a key given twice is
// "22" at once, as an insert would say); into a file that is there, each
// record is its own insert, which tells of a key already on file.
class DatabaseWrite : public KeyedWrite {
  public:
    DatabaseWrite(std::shared_ptr<Connection> c, const std::string& name, bool made_new)
        : KeyedWrite(name), c_(std::move(c)), name_(name), store_(c_, name), made_new_(made_new) {}
    ~DatabaseWrite() override {
        if (open_) c_->rollback();
    }
    FileStatus insert(std::string_view key, std::string_view record) override {
        if (!open_) return over();
        if (!made_new_) return store_.insert(key, record);
        if (!keys_.emplace(key).second) return FileStatus::duplicate_key();
        rows_.emplace_back(std::string(key), std::string(record));
        return FileStatus::ok();
    }
    FileStatus commit() override {
        open_ = false;
        if (!rows_.empty()) {
            std::vector<std::pair<std::string_view, std::string_view>> rows;
            rows.reserve(rows_.size());
            for (const auto& [k, r] : rows_) rows.emplace_back(k, r);
            FileStatus st =
                c_->copy_rows(c_->table(name_) + "(key, record)", rows, "write " + name_);
            if (!st.success()) {
                c_->rollback();
                return st;
            }
        }
        return c_->commit();
    }

  private:
    KeyedStore* records() override { return open_ ? &store_ : nullptr; }

    std::shared_ptr<Connection> c_;
    std::string name_;
    DatabaseStore store_;
    bool made_new_;
    std::set<std::string, std::less<>> keys_;
    std::vector<std::pair<std::string, std::string>> rows_;
    bool open_ = true;
};

class DatabaseEngine : public Engine {
  public:
    explicit DatabaseEngine(std::shared_ptr<Connection> c) : c_(std::move(c)) {}

    std::string describe() const override { return c_->describe(); }
    std::string where() const override { return c_->describe(); }
    std::string location(std::string_view name) const override { return std::string(name); }
    // A file of the practice, by its name.
    std::unique_ptr<Engine> engine_of(const std::string& named, std::string& name) override {
        name = named;
        return nullptr;
    }

    std::unique_ptr<KeyedStore> open_keyed(const std::string& name, OpenMode mode,
                                           const RecordLayout& layout,
                                           FileStatus& status) override {
        if (mode == OpenMode::Build) return open_new(name, layout, status);
        status = mode == OpenMode::Output ? create_keyed(name, layout, false)
                                          : check_layout(name, layout);
        if (!status.success()) return nullptr;
        return std::make_unique<DatabaseStore>(c_, name, posting_, mode == OpenMode::Output);
    }

    // A file made new inside a unit of the engine, which the file's commit
    // ends: nobody sees it before, and a rollback or close leaves none.
    std::unique_ptr<KeyedStore> open_new(const std::string& name, const RecordLayout& layout,
                                         FileStatus& status) {
        status = begin_unit(UnitFor::Writing, {});
        if (!status.success()) return nullptr;
        status = create_keyed(name, layout, true);
        std::unique_ptr<DatabaseStore> store;
        if (status.success()) {
            store = std::make_unique<DatabaseStore>(c_, name, posting_, true);
            status = store->begin_unit();
        }
        if (!status.success()) {
            store.reset();
            rollback_unit();
            return nullptr;
        }
        return std::make_unique<DatabaseBuild>(c_, std::move(store));
    }

    FileStatus each_record(
        const std::string& name, const FileShape& shape,
        const std::function<void(std::string_view, std::string_view)>& each) override {
        if (!shape.sequential) {
            FileStatus st;
            auto store = open_keyed(name, OpenMode::Input, shape.layout, st);
            if (!store) return st;
            return store->each_record(each);
        }
        FileStatus st = check_sequential(name, shape.layout.record_length);
        if (!st.success()) return st;
        Result r;
        st = c_->exec("SELECT record FROM " + c_->table(name) + " ORDER BY n", {}, r,
                      "read " + name);
        if (!st.success()) return st;
        size_t len = shape.layout.record_length;
        for (int i = 0; i < r.rows(); ++i) {
            // A row of another length (written on the server by hand) is
            // where the folder's file would end inside a record: the
            // records before it are read, then the read stops.
            if (len && r.value(i, 0).size() != len)
                return damaged_row(name, static_cast<size_t>(i) + 1, r.value(i, 0).size(), len);
            each({}, r.value(i, 0));
        }
        return FileStatus::ok();
    }

    FileStatus write_whole(const std::string& name, const FileShape& shape,
                           const std::vector<std::pair<std::string, std::string>>& records,
                           bool append) override {
        // The look-up comes before the unit: a failed statement inside it
        // would undo it.
        FileStatus st = FileStatus::ok();
        if (append)
            st = shape.sequential ? check_sequential(name, shape.layout.record_length)
                                  : check_layout(name, shape.layout);
        if (!st.success() && !st.is_missing()) return st;
        bool create_it = !append || st.is_missing();
        st = c_->begin();
        if (!st.success()) return st;
        if (create_it)
            st = shape.sequential ? create_sequential(name, shape.layout.record_length)
                                  : create_keyed(name, shape.layout, false);
        // By COPY, in order: a sequential file's records take their numbers
        // in the order they are sent, after any a walkout adds meanwhile.
        std::vector<std::pair<std::string_view, std::string_view>> rows;
        rows.reserve(records.size());
        for (const auto& [k, r] : records) rows.emplace_back(k, r);
        if (st.success() && !rows.empty()) {
            if (shape.sequential) {
                st = c_->copy_rows(c_->table(name) + "(record)", rows, "write " + name, true);
            } else {
                st = c_->copy_rows(c_->table(name) + "(key, record)", rows, "write " + name);
            }
        }
        if (!st.success()) {
            c_->rollback();
            return st;
        }
        return c_->commit();
    }

    std::unique_ptr<KeyedWrite> write_keyed(const std::string& name, const RecordLayout& layout,
                                            bool append, FileStatus& status) override {
        status = FileStatus::ok();
        if (append) status = check_layout(name, layout);
        if (!status.success() && !status.is_missing()) return nullptr;
        bool create_it = !append || status.is_missing();
        status = c_->begin();
        if (!status.success()) return nullptr;
        auto write = std::make_unique<DatabaseWrite>(c_, name, create_it);
        if (create_it) status = create_keyed(name, layout, false);
        if (!status.success()) return nullptr;
        return write;
    }

    // A table of the name without its catalog entry is there too, as a
    // damaged file is: never taken for missing and made again over it.
    bool exists(const std::string& name) override {
        Result r;
        return c_->exec("SELECT 1 FROM " + c_->table("orv_files") +
                            " WHERE name = $1 UNION ALL SELECT 1 WHERE to_regclass($2) IS NOT NULL",
                        {name, c_->table(name)}, r, "find " + name)
                   .success() &&
               r.rows() > 0;
    }

    FileStatus list_files(std::vector<std::string>& names) override {
        names.clear();
        Result r;
        // With the tables of data files the catalog lacks, so that a check
        // names them.
        FileStatus st = c_->exec(
            "SELECT name FROM (SELECT name FROM " + c_->table("orv_files") +
                " UNION SELECT relname::text FROM pg_class WHERE relkind = 'r' AND relnamespace = "
                "to_regnamespace($1) AND relname LIKE '%.DAT') f ORDER BY name COLLATE \"C\"",
            {c_->schema()}, r, "list files");
        if (st.is_missing()) return FileStatus::ok();  // a practice with no files yet
        if (!st.success()) return st;
        for (int i = 0; i < r.rows(); ++i) names.emplace_back(r.value(i, 0));
        return FileStatus::ok();
    }

    // Record for record into the backup's folder, with its notes.
    FileStatus back_up(const std::string& name, const FileShape& shape, Engine& into,
                       long) override {
        return copy_file_records(*this, name, shape, into);
    }

    using DataFiles::append_queue;
    // A walkout never waits on the queue here: its rows go in beside a
    // posting run's take (lock_timeout bounds any other wait).
    FileStatus append_queue(const std::vector<std::string>& records, const io::LockWait&,
                            Queued& queued) override {
        queued = Queued::No;
        FileStatus st = check_sequential(kQueueName, kQueueRecordLength);
        if (st.is_missing()) st = create_sequential(kQueueName, kQueueRecordLength);
        // A row of another length already queued is left to the posting
        // run to report: unlike a file ending inside a record, it puts no
        // later record out of step (and the front desk may not read the
        // queue to look).
        if (st.success()) st = c_->begin();
        if (!st.success()) return st;
        // The transaction's id, to ask after it should the commit's answer
        // be lost.
        std::string xid;
        for (size_t i = 0; st.success() && i < records.size(); ++i) {
            // Cut or padded with blanks to the queue's record, as the
            // folder's sequential write does.
            std::string record = records[i].substr(0, kQueueRecordLength);
            record.resize(kQueueRecordLength, ' ');
            Result r;
            st = c_->exec("INSERT INTO " + c_->table(kQueueName) +
                              "(record) VALUES($1) RETURNING pg_current_xact_id()::text",
                          {record}, r, "write ARTRANS.DAT");
            if (st.success() && r.rows() == 1) xid.assign(r.value(0, 0));
        }
        if (!st.success()) {
            c_->rollback();
            return st;
        }
        st = c_->commit();
        queued = st.success() ? Queued::Yes : commit_outcome(xid);
        return st;
    }

    std::unique_ptr<PostingUnit> begin_posting(FileStatus& status,
                                               const io::LockWait& wait) override;

    FileStatus keep_printed(const KeptDocument& doc, const std::string& bytes) override {
        FileStatus st = ensure_catalog();
        if (!st.success()) return st;
        Result r;
        // The same name is the same bytes at the same hundredth: the same
        // copy. Under the rules the server sets when, by whom and the
        // digest, and checks the name against them.
        if (standing_.rules >= 1)
            return c_->exec("INSERT INTO " + c_->table("orv_printed") +
                                "(name, program, chart, document) VALUES($1, $2, $3, $4) ON "
                                "CONFLICT (name) DO NOTHING",
                            {doc.file, doc.program, doc.chart, bytes}, r,
                            "keep a printed document");
        st = ensure_kept_tables();
        if (st.success())
            st = c_->exec("INSERT INTO " + c_->table("orv_printed") +
                              "(name, kept_at, program, chart, sha256, document) "
                              "VALUES($1, $2, $3, $4, $5, $6) ON CONFLICT (name) DO NOTHING",
                          {doc.file, doc.when, doc.program, doc.chart, doc.sha256, bytes}, r,
                          "keep a printed document");
        return st;
    }

    FileStatus kept_printed(const std::string& chart, std::vector<KeptDocument>& docs) override {
        docs.clear();
        bool there = false;
        FileStatus st = table_exists("orv_printed", there);
        if (!st.success() || !there) return st;
        Result r;
        // In the order the server kept them: a name is the client's, and
        // its time says nothing the server vouches for.
        bool by_server = false;
        st = column_exists("orv_printed", "kept_by", by_server);
        if (!st.success()) return st;
        st = c_->exec(
            "SELECT name, " +
                std::string(by_server ? "coalesce(kept_at, ''), coalesce(kept_by, '')" : "'', ''") +
                " FROM " + c_->table("orv_printed") + " WHERE chart = $1 OR $1 = '' ORDER BY n",
            {chart}, r, "list printed documents");
        for (int i = 0; st.success() && i < r.rows(); ++i) {
            KeptDocument doc;
            // A row whose name is no kept copy's (kept by an earlier version
            // that did not check) is left out, as a stray file in PRINTED/ is.
            if (!parse_kept_name(std::string(r.value(i, 0)), doc)) continue;
            if (by_server) {
                doc.kept_at.assign(r.value(i, 1));
                doc.kept_by.assign(r.value(i, 2));
            }
            docs.push_back(doc);
        }
        return st;
    }

    FileStatus read_printed(const KeptDocument& doc, std::string& bytes) override {
        bool there = false;
        FileStatus st = table_exists("orv_printed", there);
        if (!st.success()) return st;
        Result r;
        if (there)
            st = c_->exec("SELECT document FROM " + c_->table("orv_printed") + " WHERE name = $1",
                          {doc.file}, r, "read a printed document");
        if (st.success() && r.rows() == 0)
            return FileStatus::missing(printed_location(doc) + ": not kept");
        if (st.success()) bytes = r.value(0, 0);
        return st;
    }

    std::string printed_location(const KeptDocument& doc) const override {
        return "orv_printed " + doc.file;
    }

    std::string journal_location() const override { return "the posting journal"; }

    FileStatus append_journal(const std::string& block) override {
        FileStatus st = ensure_catalog();
        if (st.success() && standing_.rules < 1) st = ensure_kept_tables();
        Result r;
        if (st.success())
            st = c_->exec("INSERT INTO " + c_->table("orv_journal") + "(block) VALUES($1)", {block},
                          r, "write the posting journal");
        return st;
    }

    FileStatus read_journal(std::string& text) override {
        text.clear();
        bool there = false;
        FileStatus st = table_exists("orv_journal", there);
        if (!st.success() || !there) return st;
        Result r;
        st = c_->exec("SELECT block FROM " + c_->table("orv_journal") + " ORDER BY n", {}, r,
                      "read the posting journal");
        for (int i = 0; st.success() && i < r.rows(); ++i) text += r.value(i, 0);
        return st;
    }

    // Walkouts and posting runs keep apart by their own transactions.
    std::unique_ptr<QueueHold> hold_queue(const io::LockWait&, bool, FileStatus& status) override {
        status = FileStatus::ok();
        return std::make_unique<QueueHold>();
    }

    // One transaction on one snapshot, whatever the unit is for.
    FileStatus begin_unit(UnitFor, const io::LockWait&) override { return c_->begin(true); }
    FileStatus commit_unit() override { return c_->commit(); }
    void rollback_unit() override { c_->rollback(); }

    using Administration::grant_roles;
    FileStatus grant_roles(const std::string& front_desk, const std::string& posting,
                           std::vector<RoleRight>& rights,
                           std::vector<std::string>& not_done) override {
        rights.clear();
        not_done.clear();
        if (front_desk == posting)
            return FileStatus::bad_mode("the front desk's role and the posting role must differ");
        FileStatus st = fresh_standing();
        if (!st.success()) return st;
        // A practice made by an earlier version is brought to the rules by
        // its owner here.
        if (standing_.owner) {
            st = pg::apply_rules(*c_, standing_, not_done);
            if (st.success()) st = fresh_standing();
            if (!st.success()) return st;
        }
        st = ensure_roles({front_desk, posting});
        if (!st.success()) return st;
        std::vector<std::string> names;
        st = list_files(names);
        if (!st.success()) return st;
        if (std::find(names.begin(), names.end(), kQueueName) == names.end())
            return FileStatus::missing(c_->describe() + ": no ARTRANS.DAT to grant");
        std::vector<pg::Right> held;
        st = pg::grant_exactly(*c_, standing_, front_desk, posting, names, held);
        for (const pg::Right& h : held)
            rights.push_back({h.role, h.object, h.privilege, h.column, h.held});
        // A working role that is a member of the owner's holds all the
        // owner does, whatever it was granted.
        for (const std::string& role : {front_desk, posting}) {
            Result r;
            FileStatus asked =
                c_->exec("SELECT pg_has_role($1::text::name, $2::text::name, 'MEMBER')",
                         {role, standing_.owner_role}, r, "read the rights");
            if (asked.success() && r.rows() == 1 && r.value(0, 0) == std::string_view("\x01", 1))
                not_done.push_back(role + " is a member of the practice's owner " +
                                   standing_.owner_role + ", so it may do all the owner may");
        }
        if (st.success()) st = fresh_standing();
        return st;
    }

    std::string login() const override { return c_->login(); }

    std::string refusal_for(const std::vector<std::string>& works) override {
        if (!fresh_standing().success()) return "";
        std::string needed;
        for (const std::string& work : works) {
            if (work == "owner" && standing_.owner) return "";
            std::string role = role_for(work);
            if (role.empty()) return "";  // roles not recorded: the server decides
            Result r;
            if (work != "owner") {
                FileStatus st =
                    c_->exec("SELECT pg_has_role(current_user, $1::text::name, 'MEMBER')", {role},
                             r, "find role");
                if (!st.success() || r.rows() != 1 || r.value(0, 0) == std::string_view("\x01", 1))
                    return "";
            }
            needed += (needed.empty() ? "" : " or ") + ("the " + work + " role " + role);
        }
        return c_->login() + " may not do this on " + c_->describe() + ": it needs " + needed;
    }

    std::string role_for(const std::string& work) override {
        if (!fresh_standing().success()) return "";
        if (work == "owner") return standing_.owner_role;
        if (work == "posting") return standing_.posting;
        if (work == "front desk") return standing_.front_desk;
        return "";
    }

    FileStatus login_roles(LoginRoles& roles) override { return read_login_roles(*c_, roles); }

    Connection& connection() { return *c_; }
    // A posting run's unit is open: its files gather their writes.
    void set_posting(bool on) { posting_ = on; }

    // The catalog tables; a file of sequential records has key_offset -1.
    //
    // The owner makes them, and brings a practice made by an earlier
    // version to the rules (practice_rules.h), at its first write; any
    // other login works on the practice as it finds it.
    FileStatus ensure_catalog() {
        // Read afresh each time: a unit rolled back may have taken the
        // catalog, or the rules, with it.
        FileStatus st = fresh_standing();
        if (!st.success()) return st;
        if (standing_.owner && (!standing_.catalog || standing_.rules < pg::kRulesVersion)) {
            std::vector<std::string> not_done;
            st = pg::apply_rules(*c_, standing_, not_done);
            if (st.success()) st = fresh_standing();
            return st;
        }
        if (standing_.catalog) return st;
        // Only what is missing is made: a role that may not create a
        // schema still opens a practice that has one.
        st = c_->ensure_schema();
        if (st.success())
            st = c_->exec("CREATE TABLE IF NOT EXISTS " + c_->table("orv_files") +
                              "(name text PRIMARY KEY, organisation text NOT NULL, "
                              "record_length integer NOT NULL, key_offset integer NOT NULL, "
                              "key_length integer NOT NULL)",
                          "create catalog");
        bool notes = false;
        if (st.success()) st = table_exists("orv_notes", notes);
        if (st.success() && !notes)
            st = c_->exec("CREATE TABLE IF NOT EXISTS " + c_->table("orv_notes") +
                              "(file text NOT NULL, name text NOT NULL, value text NOT NULL, "
                              "PRIMARY KEY (file, name))",
                          "create catalog");
        // A seal's notes are megabytes of hexadecimal digests: compressing
        // them gains little and cost a large run a tenth of its time.
        if (st.success() && !notes)
            st = c_->exec("ALTER TABLE " + c_->table("orv_notes") +
                              " ALTER COLUMN value SET STORAGE EXTERNAL",
                          "create catalog");
        if (st.success()) st = ensure_kept_tables();
        return st;
    }

    // The login's standing on the practice, as last read (each time the
    // catalog is looked for, and after the owner changed the rules or the
    // roles).
    FileStatus standing() { return standing_read_ ? FileStatus::ok() : fresh_standing(); }
    FileStatus fresh_standing() {
        FileStatus st = pg::read_standing(*c_, standing_);
        standing_read_ = st.success();
        return st;
    }

    // The working roles exist: made when missing by a login that may make
    // roles; otherwise the status says who must and how.
    FileStatus ensure_roles(const std::vector<std::string>& roles) {
        Result r;
        FileStatus st =
            c_->exec("SELECT rolsuper OR rolcreaterole FROM pg_roles WHERE rolname = current_user",
                     {}, r, "find role");
        if (!st.success()) return st;
        bool may_create = r.rows() == 1 && r.value(0, 0) == std::string_view("\x01", 1);
        for (const std::string& role : roles) {
            st = c_->exec("SELECT 1 FROM pg_roles WHERE rolname = $1", {role}, r, "find role");
            if (!st.success()) return st;
            if (r.rows() > 0) continue;
            if (!may_create)
                return FileStatus::no_permission(
                    c_->describe() + ": the role " + role + " does not exist, and " + c_->login() +
                    " may not make roles; a superuser makes it: CREATE ROLE " + c_->quote(role) +
                    " NOLOGIN");
            st = c_->exec("CREATE ROLE " + c_->quote(role) + " NOLOGIN", "make role " + role);
            if (!st.success()) return st;
        }
        return st;
    }

    FileStatus column_exists(const std::string& table, const std::string& column, bool& there) {
        Result r;
        FileStatus st = c_->exec(
            "SELECT 1 FROM pg_attribute WHERE attrelid = to_regclass($1) AND attname = $2 AND NOT "
            "attisdropped",
            {c_->table(table), column}, r, "find " + table);
        there = st.success() && r.rows() == 1;
        return st;
    }

    FileStatus table_exists(const std::string& name, bool& there) {
        Result r;
        FileStatus st =
            c_->exec("SELECT to_regclass($1) IS NOT NULL", {c_->table(name)}, r, "find " + name);
        there = st.success() && r.rows() == 1 && r.value(0, 0) == std::string_view("\x01", 1);
        return st;
    }

    // Made when missing, by whoever may: the practice's owner when it is
    // made, or orvfile roles for a practice made before these tables. Both
    // tables are only ever inserted into, and a trigger refuses UPDATE,
    // DELETE and TRUNCATE on them, so that not even their owner (or a role
    // granted more than the practice's roles are) changes a kept copy or a
    // journal block by mistake. A practice made before the triggers gets
    // them from the first of its owner's runs that comes here; any other
    // role leaves them to the owner and goes on.
    FileStatus ensure_kept_tables() {
        const std::string printed = c_->table("orv_printed"), journal = c_->table("orv_journal");
        Result r;
        FileStatus st = c_->exec(
            "SELECT c.oid = to_regclass($1), EXISTS (SELECT 1 FROM pg_trigger t WHERE "
            "t.tgrelid = c.oid AND t.tgname = 'orv_insert_only'), pg_has_role(c.relowner, "
            "'USAGE') FROM pg_class c WHERE c.oid IN (to_regclass($1), to_regclass($2))",
            {printed, journal}, r, "find orv_printed");
        if (!st.success()) return st;
        const std::string_view yes("\x01", 1);
        struct Kept {
            bool there = false, guarded = false, owned = false;
        } kept[2];  // orv_printed, orv_journal
        for (int i = 0; i < r.rows(); ++i) {
            Kept& k = kept[r.value(i, 0) == yes ? 0 : 1];
            k.there = true;
            k.guarded = r.value(i, 1) == yes;
            k.owned = r.value(i, 2) == yes;
        }
        if (kept[0].guarded && kept[1].guarded) return st;
        if (!kept[0].there)
            st = c_->exec("CREATE TABLE IF NOT EXISTS " + printed +
                              "(n bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
                              "name text NOT NULL UNIQUE, kept_at text NOT NULL, "
                              "program text NOT NULL, chart text NOT NULL, sha256 text NOT NULL, "
                              "document bytea NOT NULL)",
                          "create orv_printed");
        if (st.success() && !kept[1].there)
            st = c_->exec("CREATE TABLE IF NOT EXISTS " + journal +
                              "(n bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
                              "block text NOT NULL)",
                          "create orv_journal");
        for (int i = 0; st.success() && i < 2; ++i) {
            Kept& k = kept[i];
            if (k.guarded || (k.there && !k.owned)) continue;
            st = guard_insert_only(i == 0 ? printed : journal);
        }
        return st;
    }

    // The trigger that keeps a table insert-only, and its function, made
    // when missing (or replaced, should two of the owner's runs meet here); a
    // role that may not make the function leaves it to the owner.
    FileStatus guard_insert_only(const std::string& table) {
        const std::string refuse = c_->schema() + ".orv_insert_only";
        Result r;
        FileStatus st = c_->exec(
            "SELECT to_regprocedure($1) IS NOT NULL, has_schema_privilege($2::text, 'CREATE')",
            {refuse + "()", c_->schema_name()}, r, "find orv_insert_only");
        if (!st.success()) return st;
        const std::string_view yes("\x01", 1);
        if (r.value(0, 0) != yes) {
            if (r.value(0, 1) != yes) return st;
            st = c_->exec("CREATE OR REPLACE FUNCTION " + refuse +
                              "() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RAISE EXCEPTION "
                              "'% is only ever added to: its rows are never changed or removed', "
                              "TG_TABLE_NAME USING ERRCODE = 'insufficient_privilege'; END$$",
                          "create orv_insert_only");
        }
        if (st.success())
            st = c_->exec(
                "CREATE OR REPLACE TRIGGER orv_insert_only BEFORE UPDATE OR DELETE OR "
                "TRUNCATE ON " +
                    table + " FOR EACH STATEMENT EXECUTE FUNCTION " + refuse + "()",
                "create orv_insert_only");
        return st;
    }

    FileStatus create_sequential(const std::string& name, size_t record_length) {
        return create(name, "sequential", record_length, -1, 0,
                      "(n bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
                      "record bytea NOT NULL)",
                      false);
    }

    FileStatus check_sequential(const std::string& name, size_t record_length) {
        Result r;
        FileStatus st = catalog_entry(name, r);
        if (!st.success()) return st;
        if (r.value(0, 0) != "sequential" ||
            (record_length && std::string(r.value(0, 1)) != std::to_string(record_length)))
            return FileStatus::wrong_format(name + ": holds " + std::string(r.value(0, 0)) +
                                            " records of length " + std::string(r.value(0, 1)) +
                                            ", expected sequential records of length " +
                                            std::to_string(record_length));
        return FileStatus::ok();
    }

  private:
    FileStatus damaged_row(const std::string& name, size_t nth, size_t size, size_t length) {
        return FileStatus::boundary(c_->describe() + ": " + name + ": record " +
                                    std::to_string(nth) + " is " + std::to_string(size) +
                                    " bytes, not " + std::to_string(length) +
                                    ": the file is damaged");
    }

    // What became of a transaction whose COMMIT failed. The server knows:
    // a COMMIT it refused, or that never reached it, was undone; one whose
    // answer was lost on the way may have landed. Asked over the connection
    // made again, it says which; a server that cannot be asked leaves it
    // unknown. A transaction still in progress is the old connection not
    // yet seen gone by the server, waited for a moment. On a formation the
    // connection made again is to whichever node takes writes now, whose
    // answer is the one that counts: what it holds is what will be posted.
    Queued commit_outcome(const std::string& xid) {
        if (xid.empty()) return Queued::No;
        for (int tries = 0; tries < 100; ++tries) {
            Result r;
            FileStatus st = c_->exec("SELECT pg_xact_status($1::text::xid8)", {xid}, r,
                                     "find what became of the write to ARTRANS.DAT");
            // A formation's new primary that never heard of the id: not
            // even the rows reached it, so neither did the commit.
            if (!st.success() && st.describe().find("is in the future") != std::string::npos)
                return Queued::No;
            if (!st.success() || r.rows() != 1) return Queued::Unknown;
            std::string_view state = r.value(0, 0);
            if (state == "committed") return Queued::Yes;
            if (state == "aborted") return Queued::No;
            if (state != "in progress") return Queued::Unknown;
            Result pause;
            // A pause: the question after it is what counts.
            untested(c_->exec("SELECT pg_sleep(0.02)", {}, pause, "wait for ARTRANS.DAT"));
        }
        return Queued::Unknown;
    }

    FileStatus catalog_entry(const std::string& name, Result& r) {
        FileStatus st = c_->exec(
            "SELECT organisation, record_length::text, key_offset::text, key_length::text FROM " +
                c_->table("orv_files") + " WHERE name = $1",
            {name}, r, "open " + name);
        if (st.is_missing() || (st.success() && r.rows() == 0)) {
            bool table = false;
            if (st.success() && table_exists(name, table).success() && table)
                return FileStatus::io_error(c_->describe() + ": " + name +
                                            ": its table has no entry in orv_files: the "
                                            "file is damaged");
            return FileStatus::missing(c_->describe() + ": no file " + name);
        }
        return st;
    }

    FileStatus check_layout(const std::string& name, const RecordLayout& layout) {
        Result r;
        FileStatus st = catalog_entry(name, r);
        if (!st.success()) return st;
        std::string org(r.value(0, 0)), len(r.value(0, 1)), off(r.value(0, 2)), klen(r.value(0, 3));
        if (org != organisation_name(layout.organisation) ||
            len != std::to_string(layout.record_length) ||
            (layout.organisation == Organisation::Indexed &&
             (off != std::to_string(layout.key_offset) ||
              klen != std::to_string(layout.key_length))))
            return FileStatus::wrong_format(name + ": holds " + org + " records of length " + len +
                                            ", expected " + organisation_name(layout.organisation) +
                                            " records of length " +
                                            std::to_string(layout.record_length));
        return FileStatus::ok();
    }

    FileStatus create_keyed(const std::string& name, const RecordLayout& layout, bool must_be_new) {
        return create(name, organisation_name(layout.organisation), layout.record_length,
                      static_cast<long>(layout.key_offset), layout.key_length,
                      "(key bytea PRIMARY KEY, record bytea NOT NULL)", must_be_new);
    }

    // Makes the file's table (empty, replacing one of that name) and its
    // catalog entry, in one unit.
    FileStatus create(const std::string& name, const std::string& organisation,
                      size_t record_length, long key_offset, size_t key_length,
                      const std::string& columns, bool must_be_new) {
        FileStatus st = c_->begin();
        if (!st.success()) return st;
        st = ensure_catalog();
        // The roles as the owner last recorded them, for the new table's
        // rights.
        if (st.success()) st = fresh_standing();
        // Under the rules only the owner makes tables; a year's first
        // posting makes its history file through the owner's function,
        // which refuses any other file and one that exists.
        if (st.success() && !standing_.owner && standing_.rules >= 1) {
            Result r;
            st = c_->exec("SELECT " + c_->schema() + ".orv_new_history($1)", {name}, r,
                          "create " + name);
            if (!st.success()) {
                c_->rollback();
                return st;
            }
            return c_->commit();
        }
        if (st.success() && must_be_new && exists(name))
            st = FileStatus::io_error(name + " exists already");
        if (st.success())
            st = c_->exec("DROP TABLE IF EXISTS " + c_->table(name), "replace " + name);
        if (st.success())
            st = c_->exec("CREATE TABLE " + c_->table(name) + columns, "create " + name);
        if (st.success())
            st = standing_.rules >= 1 ? pg::rule_new_table(*c_, standing_, name)
                                      : grant_like_catalog(name);
        if (st.success()) {
            Result r;
            std::string len = std::to_string(record_length), off = std::to_string(key_offset),
                        klen = std::to_string(key_length);
            st = c_->exec("INSERT INTO " + c_->table("orv_files") +
                              "(name, organisation, record_length, key_offset, key_length) "
                              "VALUES($1, $2, $3::text::integer, $4::text::integer, "
                              "$5::text::integer) ON CONFLICT (name) DO UPDATE SET "
                              "organisation = EXCLUDED.organisation, record_length = "
                              "EXCLUDED.record_length, key_offset = EXCLUDED.key_offset, "
                              "key_length = EXCLUDED.key_length",
                          {name, organisation, len, off, klen}, r, "create " + name);
        }
        if (st.success()) {
            Result r;
            st = c_->exec("DELETE FROM " + c_->table("orv_notes") + " WHERE file = $1", {name}, r,
                          "create " + name);
        }
        if (!st.success()) {
            c_->rollback();
            return st;
        }
        return c_->commit();
    }

    // A file made new (a posting run's first of a year, a load) is read by
    // whoever reads the practice's catalog and written by whoever writes
    // it (the roles of grant_roles), whichever login made it.
    FileStatus grant_like_catalog(const std::string& name) {
        Result r;
        FileStatus st = c_->exec(
            "SELECT r.rolname::text, a.privilege_type FROM pg_class c "
            "CROSS JOIN LATERAL aclexplode(c.relacl) a JOIN pg_roles r ON r.oid = a.grantee "
            "WHERE c.oid = to_regclass($1) AND a.grantee <> c.relowner "
            "AND a.privilege_type IN ('SELECT', 'INSERT')",
            {c_->table("orv_files")}, r, "grant " + name);
        for (int i = 0; st.success() && i < r.rows(); ++i) {
            std::string role(r.value(i, 0));
            bool writes = r.value(i, 1) == std::string_view("INSERT");
            st = c_->exec("GRANT " + std::string(writes ? "SELECT, INSERT" : "SELECT") + " ON " +
                              c_->table(name) + " TO " + c_->quote(role),
                          "grant " + name);
        }
        return st;
    }

    std::shared_ptr<Connection> c_;
    bool posting_ = false;
    pg::Standing standing_;
    bool standing_read_ = false;

  public:
    const pg::Standing& standing_read() const { return standing_; }
};

// The numbers of the queue rows a run took, in order: runs of consecutive
// numbers, as the queue gives them out, so a queue of a million rows costs
// a few ranges rather than a number each.
class TakenNumbers {
  public:
    void push_back(long long n) {
        if (!ranges_.empty() && ranges_.back().first + ranges_.back().count == n)
            ++ranges_.back().count;
        else
            ranges_.push_back({n, 1});
        ++size_;
    }
    size_t size() const { return size_; }
    long long back() const { return ranges_.back().first + ranges_.back().count - 1; }
    long long operator[](size_t i) const {
        auto at = static_cast<long long>(i);
        for (const Range& r : ranges_) {
            if (at < r.count) return r.first + at;
            at -= r.count;
        }
        return 0;  // beyond size(): never asked
    }

  private:
    struct Range {
        long long first;
        long long count;
    };
    std::vector<Range> ranges_;
    size_t size_ = 0;
};

// The queue's rows as the run's one snapshot held them, in pieces of a
// fixed size as the server's COPY brought them (no copy of the whole queue
// grows by doubling), read by the sort and let go once it has them all:
// the run posts from the sort.
class TakenRows : public TakenQueue {
  public:
    explicit TakenRows(std::deque<std::string>& pieces) : pieces_(pieces) {}
    FileStatus read(char* into, size_t want, size_t& got) override {
        got = 0;
        while (got < want && !pieces_.empty()) {
            const std::string& piece = pieces_.front();
            size_t take = std::min(want - got, piece.size() - at_);
            std::memcpy(into + got, piece.data() + at_, take);
            got += take;
            at_ += take;
            if (at_ == piece.size()) {
                pieces_.pop_front();
                at_ = 0;
            }
        }
        return FileStatus::ok();
    }
    FileStatus end() override {
        pieces_.clear();
        return FileStatus::ok();
    }

  private:
    std::deque<std::string>& pieces_;
    size_t at_ = 0;
};

class DatabasePosting : public PostingUnit {
  public:
    explicit DatabasePosting(DatabaseEngine& e) : e_(e), c_(e.connection()) {}
    ~DatabasePosting() override {
        if (open_) abandon();
        e_.set_posting(false);
    }

    FileStatus begin(const io::LockWait& wait) {
        if (e_.standing_read().rules < 1) return begin_unruled();
        // One posting run at a time per practice: the run's transaction
        // locks orv_posting, which only the posting role (and the owner)
        // may lock, so no other login, of this practice or another, can
        // hold the night's run up. The lock is the transaction's first
        // statement, so that the run's snapshot is made after an earlier
        // run's commit; it goes with the transaction if the run dies. The
        // session says since when it posts, for a run that waits to name.
        Result r;
        FileStatus st = c_.exec("SELECT set_config('application_name', '" + std::string(kRunName) +
                                    "' || to_char(now(), 'YYYY-MM-DD HH24:MI:SS TZ'), false)",
                                {}, r, "lock ARTRANS.DAT");
        // Every statement of the run sees the practice as at its start:
        // the queue it deletes is the queue it read.
        if (st.success()) st = c_.begin(true);
        if (st.success())
            st = c_.exec("LOCK TABLE " + lock_table() + " IN EXCLUSIVE MODE NOWAIT",
                         "lock ARTRANS.DAT");
        if (st.is("61")) {
            c_.rollback();
            std::string held_by = holder();
            if (wait.on_held_by) wait.on_held_by(held_by);
            long ms = std::max(1L, wait.limit_hundredths * 10);
            st = c_.begin(true);
            if (st.success())
                st = c_.exec("SET LOCAL lock_timeout = '" + std::to_string(ms) + "ms'",
                             "lock ARTRANS.DAT");
            if (st.success())
                st = c_.exec("LOCK TABLE " + lock_table() + " IN EXCLUSIVE MODE",
                             "lock ARTRANS.DAT");
            if (st.is("61"))
                st = FileStatus::locked(c_.describe() + ": ARTRANS.DAT is held by " + held_by +
                                        " (waited " + std::to_string(ms / 1000) +
                                        " s); nothing was posted");
        }
        if (st.is_no_permission() && !e_.standing_read().posting.empty())
            st = FileStatus::no_permission(st.reason() + "; the posting run needs the role " +
                                           e_.standing_read().posting + ", which " + c_.login() +
                                           " is not in");
        if (!st.success()) {
            c_.rollback();
            return st;
        }
        open_ = true;
        e_.set_posting(true);
        return st;
    }

    // A practice made by an earlier version, until its owner brings it to
    // the rules: runs exclude each other by an advisory lock, as then. The
    // lock is the session's, taken before the transaction.
    FileStatus begin_unruled() {
        Result r;
        FileStatus st =
            c_.exec("SELECT pg_advisory_lock(hashtext($1))", {lock_name()}, r, "lock ARTRANS.DAT");
        if (!st.success()) return st;
        locked_ = true;
        st = c_.begin(true);
        if (!st.success()) {
            unlock();
            return st;
        }
        open_ = true;
        e_.set_posting(true);
        return st;
    }

    std::unique_ptr<TakenQueue> take(FileStatus& status) override {
        pieces_.clear();
        auto queue = std::make_unique<TakenRows>(pieces_);
        status = take_rows(*queue);
        if (!status.success()) return nullptr;
        return queue;
    }

    // A database's reads go across the network: the run reads ahead.
    bool reads_ahead() const override { return true; }

    // The run's one transaction is the unit: nothing of an earlier run is
    // left part-way, and nothing needs noting.
    size_t posted_before(KeyedFile&, std::vector<uint64_t>& kept_back) override {
        kept_back.clear();
        return 0;
    }
    FileStatus note_year(KeyedFile&, std::vector<uint64_t>, bool& noted) override {
        noted = false;
        return FileStatus::ok();
    }

    // One transaction holds every file and its seal; finish commits it.
    std::vector<FileStatus> commit_years(const std::vector<KeyedFile*>& years,
                                         bool& durable) override {
        durable = false;
        std::vector<FileStatus> committed;
        for (KeyedFile* year : years) {
            committed.push_back(year->commit_unit());
            if (!committed.back().success()) break;
        }
        return committed;
    }

  private:
    FileStatus take_rows(TakenQueue& queue) {
        FileStatus st = e_.check_sequential(kQueueName, kQueueRecordLength);
        // No queue yet: nothing to post, and the queue the run leaves (its
        // head) is made in the run's transaction, as the folder's run
        // leaves one.
        if (st.is_missing()) {
            queue_made_ = true;
            return e_.create_sequential(kQueueName, kQueueRecordLength);
        }
        if (!st.success()) return st;
        // By one COPY out, taken in pieces as it comes, so that no answer
        // ever holds the whole queue beside the run's copy of it (nor is a
        // statement a piece spent on it).
        constexpr size_t kPiece = 65536 * kQueueRecordLength;
        std::string* piece = nullptr;
        size_t wrong_length = kQueueRecordLength;
        st = c_.copy_out("SELECT n, record FROM " + c_.table(kQueueName) + " ORDER BY n",
                         "take ARTRANS.DAT", [&](const std::vector<std::string_view>& row) {
                             if (row[1].size() != kQueueRecordLength) {
                                 wrong_length = row[1].size();
                                 return false;
                             }
                             if (!piece || piece->size() + kQueueRecordLength > kPiece) {
                                 piece = &pieces_.emplace_back();
                                 piece->reserve(kPiece);
                             }
                             taken_ids_.push_back(big_endian(row[0]));
                             *piece += row[1];
                             return true;
                         });
        if (!st.success()) return st;
        // A record of another length stops the run before anything is
        // posted or deleted; an empty one too, which a length of 0 would
        // not tell apart from a sound queue.
        if (wrong_length == 0)
            return FileStatus::wrong_format(c_.describe() +
                                            ": take ARTRANS.DAT: an empty record in the queue");
        if (wrong_length != kQueueRecordLength) {
            queue.damaged_length = wrong_length;
            return st;
        }
        // Exactly the records read: the run's snapshot hides whatever a
        // walkout queued since, and nothing but a posting run deletes. The
        // server deletes them while the run sorts and posts.
        st = c_.send("DELETE FROM " + c_.table(kQueueName), "take ARTRANS.DAT");
        if (st.success()) deleting_ = true;
        return st;
    }

  public:
    FileStatus finish(const std::vector<std::string>& queue_head, bool& history_kept) override {
        // The history goes with the transaction: kept only by its commit.
        history_kept = false;
        FileStatus st = FileStatus::ok();
        Result r;
        long deleted = 0;
        if (deleting_) st = c_.answer_of_sent(deleted);
        if (st.success() && deleting_ && deleted != static_cast<long>(taken_ids_.size()))
            st = FileStatus::io_error(c_.describe() +
                                      ": take ARTRANS.DAT: the queue changed during the run");
        // The head goes back under the lowest numbers taken, ahead of any
        // walkout queued meanwhile; beyond those, under new numbers. Under
        // the rules no login gives a queue row its number: the owner's
        // orv_requeue puts the head back, under numbers the queue gave out.
        bool requeue = e_.standing_read().rules >= 1 && !queue_made_;
        for (size_t i = 0; requeue && st.success() && i < queue_head.size(); ++i) {
            std::string f = c_.schema() + ".orv_requeue(";
            if (i < taken_ids_.size()) {
                std::string n = std::to_string(taken_ids_[i]);
                st = c_.exec("SELECT " + f + "$1::text::bigint, $2)", {n, queue_head[i]}, r,
                             "write ARTRANS.DAT");
            } else {
                st = c_.exec("SELECT " + f + "NULL, $1)", {queue_head[i]}, r, "write ARTRANS.DAT");
            }
        }
        for (size_t i = 0; !requeue && st.success() && i < queue_head.size(); ++i) {
            if (i < taken_ids_.size()) {
                std::string n = std::to_string(taken_ids_[i]);
                st = c_.exec("INSERT INTO " + c_.table(kQueueName) +
                                 "(n, record) VALUES($1::text::bigint, $2)",
                             {n, queue_head[i]}, r, "write ARTRANS.DAT");
            } else {
                st = c_.exec("INSERT INTO " + c_.table(kQueueName) + "(record) VALUES($1)",
                             {queue_head[i]}, r, "write ARTRANS.DAT");
            }
        }
        if (!st.success()) {
            abandon();
            return st;
        }
        open_ = false;
        st = c_.commit();
        unlock();
        return st;
    }

    void abandon() override {
        open_ = false;
        c_.rollback();
        unlock();
    }

  private:
    // How a posting run's session names itself while it runs.
    static constexpr const char* kRunName = "KLV03014 posting run since ";

    std::string lock_name() const { return c_.schema_name() + ".posting"; }
    std::string lock_table() const { return c_.table("orv_posting"); }
    // Who holds the posting runs' lock: a posting run's login and since
    // when, or whichever login's program holds it.
    std::string holder() {
        Result r;
        FileStatus st = c_.exec(
            "SELECT a.usename::text, coalesce(a.application_name, '')::text FROM pg_locks l JOIN "
            "pg_stat_activity a ON a.pid = l.pid WHERE l.locktype = 'relation' AND l.relation = "
            "to_regclass($1) AND l.granted AND l.pid <> pg_backend_pid() LIMIT 1",
            {lock_table()}, r, "lock ARTRANS.DAT");
        if (!st.success() || r.rows() != 1) return "another posting run";
        std::string login(r.value(0, 0)), name(r.value(0, 1));
        if (name.rfind(kRunName, 0) == 0)
            return "the posting run of " + login + " (since " + name.substr(strlen(kRunName)) + ")";
        return "a program of " + login;
    }
    void unlock() {
        if (!locked_) return;
        locked_ = false;
        Result r;
        // The lock is the session's: one not let go here goes with it.
        untested(c_.exec("SELECT pg_advisory_unlock(hashtext($1))", {lock_name()}, r,
                         "unlock ARTRANS.DAT"));
    }
    // A bigint as the server sends it in binary.
    static long long big_endian(std::string_view bytes) {
        unsigned long long v = 0;
        for (unsigned char b : bytes) v = (v << 8) | b;
        return static_cast<long long>(v);
    }

    DatabaseEngine& e_;
    Connection& c_;
    std::deque<std::string> pieces_;  // the queue as taken, until the sort has it
    TakenNumbers taken_ids_;
    bool deleting_ = false;
    bool open_ = false;
    bool locked_ = false;
    bool queue_made_ = false;  // the queue was made in the run's unit
};

std::unique_ptr<PostingUnit> DatabaseEngine::begin_posting(FileStatus& status,
                                                           const io::LockWait& wait) {
    // A statement that fails inside the run's transaction undoes all of
    // it, so what the run looks up must exist before it begins.
    status = ensure_catalog();
    if (!status.success()) return nullptr;
    // A run's statements move a night's queue: one answer may take long
    // on a busy server. Still bounded, as the run's lock wait is.
    c_->set_answer_bound(std::chrono::minutes(10));
    auto work = std::make_unique<DatabasePosting>(*this);
    if (status.success()) status = work->begin(wait);
    if (!status.success()) return nullptr;
    return work;
}

}  // namespace

bool set_commit_hook(Engine& engine, CommitHook hook) {
    auto* database = dynamic_cast<DatabaseEngine*>(&engine);
    if (!database) return false;
    database->connection().set_commit_hook(std::move(hook));
    return true;
}

bool set_server_wait_notice(Engine& engine, std::function<void(bool waiting)> notice) {
    auto* database = dynamic_cast<DatabaseEngine*>(&engine);
    if (!database) return false;
    database->connection().set_wait_notice(std::move(notice));
    return true;
}

bool database_setting_names_password(const std::string& conninfo) {
    return pg::names_a_password(conninfo);
}

std::unique_ptr<Engine> database_engine(const std::string& conninfo, FileStatus& status,
                                        bool reads_only) {
    auto c = Connection::open(conninfo, status, reads_only);
    if (!c) return nullptr;
    return std::make_unique<DatabaseEngine>(std::move(c));
}

}  // namespace orv
