// The keyed files on SQLite: one database file per indexed or relative file.
//
// Schema (documented in doc/storage.md so the files can be read with sqlite3):
//   meta(name TEXT PRIMARY KEY, value TEXT)   organisation, record_length,
//                                              key_offset, key_length, notes
//   records(key BLOB PRIMARY KEY, record BLOB) WITHOUT ROWID
// Keys compare bytewise, which is the order the programs rely on; a
// relative file's key is its slot as five digits. The rollback journal and
// full syncs make every committed write atomic and durable.
#include "runtime/storage/folder/sqlite_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runtime/storage/folder/journal_gathering_vfs.h"
#include "runtime/storage/posix_io.h"

namespace orv {
namespace {

std::string page_size_pragma(const RecordLayout& layout) {
    return "PRAGMA page_size=" + std::to_string(layout.page_size) + ";";
}

const char* kSchema =
    "CREATE TABLE meta(name TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE records(key BLOB PRIMARY KEY, record BLOB NOT NULL) WITHOUT ROWID;";

// Once a process, before its first database is opened: SQLite's count of
// the memory it holds takes a global mutex on every allocation, a cost of
// several percent of a large posting run, and nothing here reads it.
void configure_sqlite() {
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)configured;
}

std::string organisation_name(Organisation o) {
    return o == Organisation::Relative ? "relative" : "indexed";
}

FileStatus status_from_sqlite(sqlite3* db, int rc, const std::string& path) {
    std::string reason = path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    switch (rc & 0xff) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            return FileStatus::wrong_format(reason);
        case SQLITE_FULL:
            return FileStatus::io_error(path + ": disk full");
        case SQLITE_READONLY:
        case SQLITE_PERM:
            return FileStatus::no_permission(reason);
        case SQLITE_CANTOPEN:
            return FileStatus::missing(reason);
        default:
            return FileStatus::io_error(reason);
    }
}

class Statement {
  public:
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt_); }
    int prepare(sqlite3* db, const char* sql) {
        return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    }
    sqlite3_stmt* get() { return stmt_; }
    void reset() { sqlite3_reset(stmt_); }
    void bind_blob(int i, std::string_view v) {
        sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    // For values that stay put until the statement is reset: no copy.
    void bind_blob_in_place(int i, std::string_view v) {
        sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    }
    std::string column(int i) {
        const void* p = sqlite3_column_blob(stmt_, i);
        int n = sqlite3_column_bytes(stmt_, i);
        return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

class SqliteStore : public KeyedStore {
  public:
    SqliteStore(std::string path, sqlite3* db) : path_(std::move(path)), db_(db) {}
    ~SqliteStore() override {
        if (in_unit_) rollback_unit();
        // close_v2 lets the statements below finalize after it.
        sqlite3_close_v2(db_);
    }

    FileStatus prepare() {
        int rc = select_key_.prepare(db_, "SELECT record FROM records WHERE key = ?1");
        if (rc == SQLITE_OK)
            rc = next_.prepare(db_,
                               "SELECT key, record FROM records WHERE key > ?1 OR (key = ?1 AND "
                               "?2) ORDER BY key");
        if (rc == SQLITE_OK)
            rc = insert_.prepare(db_, "INSERT INTO records(key, record) VALUES(?1, ?2)");
        if (rc == SQLITE_OK)
            rc = keys_between_.prepare(
                db_, "SELECT key FROM records WHERE key >= ?1 AND key <= ?2 ORDER BY key");
        return rc == SQLITE_OK ? FileStatus::ok() : fail(rc);
    }

    FileStatus read_key(std::string_view key, std::string& record) override {
        stop_cursor();
        select_key_.reset();
        select_key_.bind_blob_in_place(1, key);
        int rc = sqlite3_step(select_key_.get());
        position_ = std::string(key);
        include_position_ = false;
        if (rc == SQLITE_ROW) {
            record = select_key_.column(0);
            select_key_.reset();
            return FileStatus::ok();
        }
        select_key_.reset();
        if (rc == SQLITE_DONE) return FileStatus::not_found();
        return fail(rc);
    }

    FileStatus start_not_less(std::string_view key) override {
        stop_cursor();
        position_ = std::string(key);
        include_position_ = true;
        // Tell the caller whether any record lies at or after the key.
        next_.reset();
        next_.bind_blob(1, position_);
        sqlite3_bind_int(next_.get(), 2, 1);
        int rc = sqlite3_step(next_.get());
        next_.reset();
        if (rc == SQLITE_ROW) return FileStatus::ok();
        if (rc == SQLITE_DONE) return FileStatus::not_found();
        return fail(rc);
    }

    // The records come in batches, each read by one statement that is
    // reset before the batch is handed out: between two calls no statement
    // is open, so no read transaction (and no lock on the file) outlives
    // the call. A program may show a page and wait for a key as long as
    // the operator likes while a posting run commits to the same file. A
    // batch after the first continues from the last key delivered, so
    // records committed meanwhile are met in their place.
    FileStatus read_next(std::string& key, std::string& record) override {
        if (batch_at_ == batch_.size()) {
            FileStatus st = read_batch();
            if (!st.success()) return st;
        }
        auto& [k, r] = batch_[batch_at_++];
        key = std::move(k);
        record = std::move(r);
        position_ = key;
        include_position_ = false;
        return FileStatus::ok();
    }

    FileStatus read_batch() {
        batch_.clear();
        batch_at_ = 0;
        next_.reset();
        next_.bind_blob(1, position_);
        sqlite3_bind_int(next_.get(), 2, include_position_ ? 1 : 0);
        int rc = SQLITE_DONE;
        while (batch_.size() < batch_size_ && (rc = sqlite3_step(next_.get())) == SQLITE_ROW)
            batch_.emplace_back(next_.column(0), next_.column(1));
        next_.reset();
        // Small at first (a lookup reads a record or two), larger for a
        // long pass.
        batch_size_ = std::min<size_t>(batch_size_ * 4, 1024);
        if (!batch_.empty()) return FileStatus::ok();
        batch_size_ = kFirstBatch;
        if (rc == SQLITE_DONE) return FileStatus::at_end();
        return fail(rc);
    }

    FileStatus insert(std::string_view key, std::string_view record) override {
        stop_cursor();
        insert_.reset();
        insert_.bind_blob_in_place(1, key);
        insert_.bind_blob_in_place(2, record);
        int rc = sqlite3_step(insert_.get());
        insert_.reset();
        if (rc == SQLITE_DONE) return FileStatus::ok();
        if ((rc & 0xff) == SQLITE_CONSTRAINT) return FileStatus::duplicate_key();
        return fail(rc);
    }

    FileStatus each_record(
        const std::function<void(std::string_view, std::string_view)>& each) override {
        Statement scan;
        int rc = scan.prepare(db_, "SELECT key, record FROM records ORDER BY key");
        if (rc != SQLITE_OK) return fail(rc);
        auto text = [&](int column) {
            const void* p = sqlite3_column_blob(scan.get(), column);
            int n = sqlite3_column_bytes(scan.get(), column);
            return std::string_view(static_cast<const char*>(p), static_cast<size_t>(n));
        };
        while ((rc = sqlite3_step(scan.get())) == SQLITE_ROW) each(text(0), text(1));
        return rc == SQLITE_DONE ? FileStatus::ok() : fail(rc);
    }

    FileStatus each_key_between(std::string_view low, std::string_view high,
                                const std::function<void(std::string_view)>& each) override {
        keys_between_.reset();
        keys_between_.bind_blob_in_place(1, low);
        keys_between_.bind_blob_in_place(2, high);
        int rc;
        while ((rc = sqlite3_step(keys_between_.get())) == SQLITE_ROW) {
            const void* p = sqlite3_column_blob(keys_between_.get(), 0);
            int n = sqlite3_column_bytes(keys_between_.get(), 0);
            each(std::string_view(static_cast<const char*>(p), static_cast<size_t>(n)));
        }
        keys_between_.reset();
        return rc == SQLITE_DONE ? FileStatus::ok() : fail(rc);
    }

    FileStatus begin_unit() override {
        if (in_unit_) return FileStatus::ok();
        stop_cursor();
        FileStatus st = exec("BEGIN IMMEDIATE");
        if (st.success()) in_unit_ = true;
        return st;
    }

    FileStatus commit_unit() override {
        if (!in_unit_) return FileStatus::ok();
        stop_cursor();
        FileStatus st = exec("COMMIT");
        if (st.success()) in_unit_ = false;
        return st;
    }

    void rollback_unit() override {
        if (!in_unit_) return;
        stop_cursor();
        // One that fails leaves the transaction to the connection's close,
        // which undoes it (and a journal left behind is played back by the
        // next open): nothing of the unit survives either way.
        untested(exec("ROLLBACK"));
        in_unit_ = false;
    }

    FileStatus get_note(std::string_view name, std::string& value) override {
        Statement s;
        int rc = s.prepare(db_, "SELECT value FROM meta WHERE name = ?1");
        if (rc != SQLITE_OK) return fail(rc);
        sqlite3_bind_text(s.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(s.get());
        if (rc == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(s.get(), 0);
            value = t ? reinterpret_cast<const char*>(t) : "";
            return FileStatus::ok();
        }
        if (rc == SQLITE_DONE) return FileStatus::not_found();
        return fail(rc);
    }

    FileStatus set_note(std::string_view name, std::string_view value) override {
        stop_cursor();
        Statement s;
        int rc = s.prepare(db_, "INSERT OR REPLACE INTO meta(name, value) VALUES(?1, ?2)");
        if (rc != SQLITE_OK) return fail(rc);
        sqlite3_bind_text(s.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        // The value outlives the step: no copy (a seal's can be megabytes).
        sqlite3_bind_text(s.get(), 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
        rc = sqlite3_step(s.get());
        return rc == SQLITE_DONE ? FileStatus::ok() : fail(rc);
    }

    FileStatus each_note(
        const std::function<void(std::string_view, std::string_view)>& each) override {
        Statement s;
        int rc = s.prepare(db_,
                           "SELECT name, value FROM meta WHERE name NOT IN ('organisation', "
                           "'record_length', 'key_offset', 'key_length') ORDER BY name");
        if (rc != SQLITE_OK) return fail(rc);
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
            std::string name = s.column(0), value = s.column(1);
            each(name, value);
        }
        return rc == SQLITE_DONE ? FileStatus::ok() : fail(rc);
    }

    FileStatus exec(const char* sql) {
        char* err = nullptr;
        int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
        sqlite3_free(err);
        return rc == SQLITE_OK ? FileStatus::ok() : fail(rc);
    }

  private:
    // A read elsewhere, or a write, ends the batch; the next read_next
    // reads afresh from its position.
    void stop_cursor() {
        batch_.clear();
        batch_at_ = 0;
        batch_size_ = kFirstBatch;
    }
    FileStatus fail(int rc) { return status_from_sqlite(db_, rc, path_); }

    std::string path_;
    sqlite3* db_;
    Statement select_key_, next_, insert_, keys_between_;
    std::string position_;
    bool include_position_ = true;
    static constexpr size_t kFirstBatch = 16;
    std::vector<std::pair<std::string, std::string>> batch_;  // read, not yet handed out
    size_t batch_at_ = 0;
    size_t batch_size_ = kFirstBatch;
    bool in_unit_ = false;
};

FileStatus check_layout(SqliteStore& store, const RecordLayout& layout, const std::string& path) {
    std::string org, len, off, klen;
    FileStatus st = store.get_note("organisation", org);
    if (st.is_not_found())
        return FileStatus::wrong_format(path + ": not a data file of this suite");
    if (!st.success()) {
        if (st.first() == '3' && st.code() != "39")
            return FileStatus::wrong_format(path + ": not a data file of this suite (" +
                                            st.reason() + ")");
        return st;
    }
    // A note that is not there leaves its value empty, which no layout
    // has: the file is then named as not of the layout. One that cannot
    // be read is the read's failure.
    for (auto [name, value] : {std::pair<const char*, std::string*>{"record_length", &len},
                               {"key_offset", &off},
                               {"key_length", &klen}}) {
        st = store.get_note(name, *value);
        if (!st.success() && !st.is_not_found()) return st;
    }
    if (org != organisation_name(layout.organisation) ||
        len != std::to_string(layout.record_length) ||
        (layout.organisation == Organisation::Indexed &&
         (off != std::to_string(layout.key_offset) || klen != std::to_string(layout.key_length))))
        return FileStatus::wrong_format(path + ": holds " + org + " records of length " + len +
                                        ", expected " + organisation_name(layout.organisation) +
                                        " records of length " +
                                        std::to_string(layout.record_length));
    return FileStatus::ok();
}

std::string schema_and_meta(const RecordLayout& layout) {
    return std::string(kSchema) + "INSERT INTO meta VALUES('organisation','" +
           organisation_name(layout.organisation) + "');" +
           "INSERT INTO meta VALUES('record_length','" + std::to_string(layout.record_length) +
           "');" + "INSERT INTO meta VALUES('key_offset','" + std::to_string(layout.key_offset) +
           "');" + "INSERT INTO meta VALUES('key_length','" + std::to_string(layout.key_length) +
           "');";
}

// Opens the database at path, which create_unique has just made empty
// (with the mode and group it is to have: SQLite would make it 0644, and
// its journals take the mode of their database).
int open_made_file(const std::string& path, sqlite3** db) {
    return sqlite3_open_v2(path.c_str(), db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                           journal_gathering_vfs());
}

// Builds an empty file of the layout under a unique temporary name and
// renames it into place, so an existing file is replaced whole or not at
// all, keeping its mode and group.
FileStatus create_empty(const std::string& path, const RecordLayout& layout) {
    configure_sqlite();
    FileStatus st = io::check_data_file(path);
    if (!st.success() && !st.is_missing()) return st;
    std::string tmp;
    int fd = -1;
    st = io::create_unique(path + ".new", path, tmp, fd);
    if (!st.success()) return st;
    ::close(fd);
    sqlite3* db = nullptr;
    int rc = open_made_file(tmp, &db);
    if (rc != SQLITE_OK) {
        st = status_from_sqlite(db, rc, path);
        sqlite3_close_v2(db);
        ::unlink(tmp.c_str());
        return st;
    }
    std::string sql = page_size_pragma(layout) + "PRAGMA journal_mode=DELETE; BEGIN;" +
                      schema_and_meta(layout) + "COMMIT;";
    char* err = nullptr;
    rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    sqlite3_free(err);
    st = rc == SQLITE_OK ? FileStatus::ok() : status_from_sqlite(db, rc, path);
    sqlite3_close_v2(db);
    if (st.success()) st = io::rename_file(tmp, path);
    if (!st.success()) ::unlink(tmp.c_str());
    ::unlink((path + "-journal").c_str());
    return st;
}

// The checks of an existing data file before SQLite opens it: refused
// when it is a symlink, a FIFO or a device, and "cannot be read" (not
// "missing") when the user may not read it. Without opening it: closing
// any descriptor of a database would drop the POSIX locks that another
// connection of this process holds on it.
FileStatus check_existing(const std::string& path) {
    FileStatus st = io::check_data_file(path);
    if (!st.success()) return st;
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0 && errno == EACCES)
        return FileStatus::no_permission(path + " cannot be read by this user (" +
                                         std::strerror(errno) + ")");
    return FileStatus::ok();
}

}  // namespace

std::unique_ptr<KeyedStore> open_keyed_store(const std::string& path, OpenMode mode,
                                             const RecordLayout& layout, FileStatus& status) {
    if (mode == OpenMode::Output) {
        status = create_empty(path, layout);
        if (!status.success()) return nullptr;
    } else if (mode != OpenMode::Build) {
        // (A building is made empty by create_unique before it is opened.)
        status = check_existing(path);
        if (!status.success()) return nullptr;
    }
    configure_sqlite();
    int flags = mode == OpenMode::Input ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                             journal_gathering_vfs());
    if (rc != SQLITE_OK) {
        status = status_from_sqlite(db, rc, path);
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 10000);
    auto store = std::make_unique<SqliteStore>(path, db);
    // The page size only takes on a file without pages, and before the
    // cache size, which SQLite counts in pages.
    status = FileStatus::ok();
    if (mode == OpenMode::Build) status = store->exec(page_size_pragma(layout).c_str());
    // The keyed files hold money records: every commit is synced, or the
    // file is not opened. A file opened to take records all through it (a
    // night's posting into a year's history) keeps SQLite's own 2 MiB of
    // pages: past that its dirty pages go to the file as the unit goes on,
    // which costs a night no time (its pages are written at the commit
    // either way) and keeps its memory the same whatever the file's size.
    // Files built whole or read through keep 16 MiB.
    const char* cache =
        mode == OpenMode::InputOutput ? "PRAGMA cache_size=-2048;" : "PRAGMA cache_size=-16384;";
    if (status.success()) status = store->exec("PRAGMA synchronous=FULL;");
    if (status.success()) status = store->exec(cache);
    if (!status.success()) return nullptr;
    if (mode == OpenMode::Build) {
        // Nobody sees a building until it is renamed into place, so its
        // rollback journal may live in memory; the commit still syncs it.
        status = store->exec("PRAGMA journal_mode=MEMORY;");
        if (status.success()) status = store->begin_unit();
        if (status.success()) status = store->exec(schema_and_meta(layout).c_str());
    } else {
        // The layout's notes read in one read transaction: the file is
        // locked and checked for changes once, not once per note.
        // A read transaction left open would hold the file against every
        // writer while the program waits for a key: a COMMIT that fails is
        // rolled back and the open fails.
        status = store->exec("BEGIN");
        if (status.success()) {
            status = check_layout(*store, layout, path);
            FileStatus ended = store->exec("COMMIT");
            if (!ended.success()) {
                untested(store->exec("ROLLBACK"));  // the close below undoes it otherwise
                if (status.success()) status = ended;
            }
        }
    }
    if (status.success()) status = store->prepare();
    if (!status.success()) return nullptr;
    return store;
}

std::unique_ptr<KeyedStore> open_replacement_store(const std::string& path,
                                                   const RecordLayout& layout, std::string& built,
                                                   FileStatus& status) {
    status = io::check_data_file(path);
    if (!status.success() && !status.is_missing()) return nullptr;
    int fd = -1;
    status = io::create_unique(path + ".new", path, built, fd);
    if (!status.success()) return nullptr;
    ::close(fd);
    auto store = open_keyed_store(built, OpenMode::Build, layout, status);
    // The building's unit is the caller's, begun by the Build open.
    if (!store) ::unlink(built.c_str());
    return store;
}

std::unique_ptr<KeyedStore> open_new_store(const std::string& path, const RecordLayout& layout,
                                           std::string& built, FileStatus& status) {
    if (io::file_exists(path)) {
        status = FileStatus::io_error(path + " exists already");
        return nullptr;
    }
    // Built under a name of its own, so that no other writer's building
    // and nothing planted in the folder is ever written through.
    int fd = -1;
    status = io::create_unique(path + ".new", "", built, fd);
    if (!status.success()) return nullptr;
    ::close(fd);
    auto store = open_keyed_store(built, OpenMode::Build, layout, status);
    if (!store) ::unlink(built.c_str());
    return store;
}

FileStatus copy_keyed_store(const std::string& from, const std::string& to, long limit_ms) {
    configure_sqlite();
    FileStatus st = check_existing(from);
    if (!st.success()) return st;
    sqlite3* src = nullptr;
    int rc =
        sqlite3_open_v2(from.c_str(), &src,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        st = status_from_sqlite(src, rc, from);
        sqlite3_close_v2(src);
        return st;
    }
    std::string tmp;
    int fd = -1;
    st = io::create_unique(to + ".new", to, tmp, fd);
    if (!st.success()) {
        sqlite3_close_v2(src);
        return st;
    }
    ::close(fd);
    sqlite3* dst = nullptr;
    rc = open_made_file(tmp, &dst);
    if (rc == SQLITE_OK) {
        sqlite3_exec(dst, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;", nullptr, nullptr,
                     nullptr);
        sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
        if (!b) {
            st = status_from_sqlite(dst, sqlite3_errcode(dst), tmp);
        } else {
            // The whole file in one step: the copy is one snapshot. A file
            // that another program keeps locked is waited for a bounded
            // time, then given up and said.
            long waited = 0;
            do {
                rc = sqlite3_backup_step(b, -1);
                if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
                    if (waited >= limit_ms) break;
                    sqlite3_sleep(50);
                    waited += 50;
                }
            } while (rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
            sqlite3_backup_finish(b);
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
                st = FileStatus::locked(from + " is locked by another program (waited " +
                                        std::to_string(waited / 1000) +
                                        " s for it); it was not copied");
            else if (rc != SQLITE_DONE)
                st = status_from_sqlite(dst, sqlite3_errcode(dst), tmp);
        }
    } else {
        st = status_from_sqlite(dst, rc, tmp);
    }
    sqlite3_close_v2(dst);
    sqlite3_close_v2(src);
    if (st.success()) st = io::rename_file(tmp, to);
    if (!st.success()) {
        ::unlink(tmp.c_str());
        return st;
    }
    return io::sync_dir_of(to);
}

}  // namespace orv
