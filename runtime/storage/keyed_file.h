// Keyed files: the indexed files (one prime key) and the relative file
// (records by slot number), as the programs see them.
//
// A KeyedFile is the program's descriptor: name, layout, open mode and the
// status of the last operation. What holds the records is a KeyedStore,
// which the file's engine opens: one SQLite database per file in a folder
// (folder/sqlite_store.cpp), a table on a database (postgres/); nothing
// above the storage room knows which.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/base/file_status.h"

namespace orv {

enum class Organisation { Indexed, Relative };

// The page size of a file made new, chosen for the life the file has; a
// file keeps the page size it was made with. Files built whole and then
// mostly read take big pages: building them costs fewer pages to split and
// write. Files that take a few inserts scattered all through them night
// after night take small ones: every page an insert changes is copied to
// the rollback journal and written back whole.
// The second can be set when building (ORV_HISTORY_PAGE_SIZE), so that the
// benchmarks can be run at other sizes.
constexpr size_t kPagesBuiltWhole = 65536;
#ifdef ORV_HISTORY_PAGE_SIZE
constexpr size_t kPagesInsertedInto = ORV_HISTORY_PAGE_SIZE;
#else
constexpr size_t kPagesInsertedInto = 4096;
#endif
static_assert(kPagesInsertedInto >= 512 && kPagesInsertedInto <= 65536 &&
                  (kPagesInsertedInto & (kPagesInsertedInto - 1)) == 0,
              "SQLite pages are a power of two from 512 to 65536 bytes");

struct RecordLayout {
    Organisation organisation = Organisation::Indexed;
    size_t record_length = 0;
    size_t key_offset = 0;                // indexed only
    size_t key_length = 0;                // indexed only; a relative file's key is the 5-digit slot
    size_t page_size = kPagesBuiltWhole;  // of a file made new
};

// Build: a file made new, its schema and every write in one unit that is
// already begun when the open returns; the engine keeps it out of sight
// until that unit commits (see KeyedFile::open_new).
enum class OpenMode { Input, Output, InputOutput, Build };

// One open store of records ordered by key (bytewise).
class KeyedStore {
  public:
    virtual ~KeyedStore() = default;
    virtual FileStatus read_key(std::string_view key, std::string& record) = 0;
    // Positions so that the next read_next returns the first key >= key.
    virtual FileStatus start_not_less(std::string_view key) = 0;
    // Next record in key order after the last one read or the start position.
    virtual FileStatus read_next(std::string& key, std::string& record) = 0;
    virtual FileStatus insert(std::string_view key, std::string_view record) = 0;
    // Every record in key order, in one pass.
    virtual FileStatus each_record(
        const std::function<void(std::string_view key, std::string_view record)>& each) = 0;
    // Every key from low to high inclusive, in order, without their records
    // and without moving the read_next position: a cheap pass over a range.
    virtual FileStatus each_key_between(std::string_view low, std::string_view high,
                                        const std::function<void(std::string_view)>& each) = 0;
    // The same over many ranges at once (each low to high inclusive, in
    // ascending order and apart): an engine across a network answers them
    // in one round trip.
    virtual FileStatus each_key_in_ranges(
        const std::vector<std::pair<std::string, std::string>>& ranges,
        const std::function<void(std::string_view)>& each) {
        for (const auto& [low, high] : ranges) {
            FileStatus st = each_key_between(low, high, each);
            if (!st.success()) return st;
        }
        return FileStatus::ok();
    }
    // A unit of work: every write between begin and commit reaches the disk
    // together or not at all. Without a unit each write is its own.
    virtual FileStatus begin_unit() = 0;
    virtual FileStatus commit_unit() = 0;
    virtual void rollback_unit() = 0;
    // Small named values kept beside the records (not part of any record).
    virtual FileStatus get_note(std::string_view name, std::string& value) = 0;
    virtual FileStatus set_note(std::string_view name, std::string_view value) = 0;
    // Every note kept beside the records (not the file's own layout), for
    // a copy of the file to carry them.
    virtual FileStatus each_note(
        const std::function<void(std::string_view name, std::string_view value)>& each) = 0;
};

class Engine;

class KeyedFile {
  public:
    // A file of the engine, by its name (PATIENT.DAT, HISTRY92.DAT).
    KeyedFile(Engine& engine, std::string name, RecordLayout layout);
    virtual ~KeyedFile() = default;
    KeyedFile(KeyedFile&&) = default;
    KeyedFile& operator=(KeyedFile&&) = default;

    FileStatus open_input() { return open(OpenMode::Input); }
    FileStatus open_output() { return open(OpenMode::Output); }
    FileStatus open_io() { return open(OpenMode::InputOutput); }
    // A file that does not exist yet, opened for writing in one unit of
    // work: the engine keeps it out of sight and puts it in place, whole,
    // only when commit_unit succeeds; a rollback or close before that
    // leaves no file. Cheaper than open_output and then a unit: the
    // building needs no journal on disk, since nobody can see it.
    FileStatus open_new() { return open(OpenMode::Build); }
    FileStatus close_file();

    bool is_open() const { return store_ != nullptr; }
    // The file's name in its engine, and how messages name it (its path).
    const std::string& name() const { return name_; }
    const std::string& path() const { return path_; }
    // Names another file of the same engine (a history file of another year).
    void set_name(const std::string& name);
    const RecordLayout& layout() const { return layout_; }
    const FileStatus& status() const { return status_; }

    FileStatus begin_unit();
    FileStatus commit_unit();
    void rollback_unit();

    // Whether the key has a record on file ("23" when not), without
    // reading it into the record area.
    FileStatus key_on_file(std::string_view key);
    // Every key from low to high inclusive, in order, without their records
    // and without moving the read_next position.
    FileStatus each_key_between(std::string_view low, std::string_view high,
                                const std::function<void(std::string_view key)>& each);
    FileStatus each_key_in_ranges(const std::vector<std::pair<std::string, std::string>>& ranges,
                                  const std::function<void(std::string_view)>& each);
    // Every record in key order, as it is stored: one of another length is
    // handed on as it is, for the caller (check, the seals) to judge.
    FileStatus each_record(
        const std::function<void(std::string_view key, std::string_view record)>& each);

    // Small named values kept beside the records, in the file's unit of
    // work: a posting run's queue note, a history file's seals. A note
    // never written is "23".
    FileStatus get_note(std::string_view name, std::string& value);
    FileStatus set_note(std::string_view name, std::string_view value);
    // Every note (not the file's own layout), for a copy to carry them.
    FileStatus each_note(
        const std::function<void(std::string_view name, std::string_view value)>& each);

  protected:
    FileStatus open(OpenMode mode);
    FileStatus set(FileStatus st) { return status_ = std::move(st); }
    FileStatus require_open();
    FileStatus require_writable();
    // A record of another length than the layout's was not written through
    // this run-time (another tool, a damaged page): the file is damaged,
    // and no field of the record can be trusted, or even reached.
    FileStatus check_length(std::string_view key, const std::string& record) const;
    // A record of the right length filed under a key it does not hold.
    FileStatus check_key(std::string_view key, const std::string& record) const;

    Engine* engine_;
    std::string name_;
    std::string path_;  // how the engine names the file in messages
    RecordLayout layout_;
    OpenMode mode_ = OpenMode::Input;
    std::unique_ptr<KeyedStore> store_;
    std::string open_failure_;  // why the last open failed, for later statuses
    FileStatus status_;
};

// An indexed file: the record area holds the key at its offset.
class IndexedFile : public KeyedFile {
  public:
    IndexedFile(Engine& engine, std::string name, size_t record_length, size_t key_offset,
                size_t key_length, size_t page_size = kPagesBuiltWhole);

    // The record area: the program sets the key in it before read_key,
    // start_not_less and write_record; reads deliver into it.
    std::string& record() { return record_; }
    const std::string& record() const { return record_; }
    std::string key() const { return record_.substr(layout_.key_offset, layout_.key_length); }
    void set_key(std::string_view key);

    FileStatus read_key();
    FileStatus read_next();
    FileStatus start_not_less();
    FileStatus write_record();

  private:
    std::string record_;
};

// A relative file: records addressed by slot 1 to 99999.
class RelativeFile : public KeyedFile {
  public:
    RelativeFile(Engine& engine, std::string name, size_t record_length);

    std::string& record() { return record_; }
    const std::string& record() const { return record_; }

    FileStatus read_key(long slot);
    FileStatus read_next(long& slot);
    FileStatus write_record(long slot);

    static std::optional<std::string> slot_key(long slot);
    // A slot as both indexes and the file's keys hold it: exactly five
    // digits, 00001 to 99999. Anything else (a blank, a letter, a sign) is
    // no slot at all, never read as a nearby number.
    static std::optional<long> slot_of(std::string_view five_digits);

  private:
    std::string record_;
};

}  // namespace orv
