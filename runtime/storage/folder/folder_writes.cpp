#include "runtime/storage/folder/folder_writes.h"

#include <unistd.h>

#include "runtime/storage/folder/sqlite_store.h"
#include "runtime/storage/posix_io.h"

namespace orv {
namespace {

// A keyed file written as one unit: its replacement built under a unique
// name beside it (with its mode and group) and renamed over it at the
// commit, or the file itself added to in one unit. Inside a unit of the
// engine for writing, the commit leaves the replacement whole beside the
// file and hands it to placements, which the engine's unit puts in place
// with the others at its own commit.
class FolderWrite : public KeyedWrite {
  public:
    FolderWrite(std::string path, std::string target, std::unique_ptr<KeyedStore> store,
                Placements* placements)
        : KeyedWrite(path),
          path_(std::move(path)),
          target_(std::move(target)),
          store_(std::move(store)),
          placements_(placements) {}
    ~FolderWrite() override {
        if (!store_) return;
        store_->rollback_unit();
        store_.reset();
        if (target_ != path_) ::unlink(target_.c_str());
    }
    FileStatus commit() override {
        FileStatus st = store_->commit_unit();
        if (!st.success()) store_->rollback_unit();
        store_.reset();
        if (target_ == path_) return st;
        if (st.success() && placements_) {
            placements_->push_back({target_, path_});
            return st;
        }
        if (st.success()) st = io::rename_file(target_, path_);
        if (!st.success()) {
            ::unlink(target_.c_str());
            return st;
        }
        return io::sync_dir_of(path_);
    }

  private:
    KeyedStore* records() override { return store_.get(); }

    std::string path_, target_;
    std::unique_ptr<KeyedStore> store_;
    Placements* placements_;
};

// A keyed file made new: built under a name of its own, out of everyone's
// sight, until its unit commits; then put in place (never over a file that
// appeared meanwhile) and opened again where everyone finds it, since a
// SQLite file's journal is named after the path it was opened at. Given up
// before that (a rollback, or closed uncommitted), it leaves nothing.
class FolderBuild : public KeyedStore {
  public:
    FolderBuild(std::string path, std::string built, RecordLayout layout,
                std::unique_ptr<KeyedStore> store)
        : path_(std::move(path)),
          built_(std::move(built)),
          layout_(layout),
          store_(std::move(store)) {}
    ~FolderBuild() override { give_up(); }

    FileStatus read_key(std::string_view key, std::string& record) override {
        return store_ ? store_->read_key(key, record) : not_open();
    }
    FileStatus start_not_less(std::string_view key) override {
        return store_ ? store_->start_not_less(key) : not_open();
    }
    FileStatus read_next(std::string& key, std::string& record) override {
        return store_ ? store_->read_next(key, record) : not_open();
    }
    FileStatus insert(std::string_view key, std::string_view record) override {
        return store_ ? store_->insert(key, record) : not_writable();
    }
    FileStatus each_record(
        const std::function<void(std::string_view, std::string_view)>& each) override {
        return store_ ? store_->each_record(each) : not_open();
    }
    FileStatus each_key_between(std::string_view low, std::string_view high,
                                const std::function<void(std::string_view)>& each) override {
        return store_ ? store_->each_key_between(low, high, each) : not_open();
    }
    FileStatus each_key_in_ranges(const std::vector<std::pair<std::string, std::string>>& ranges,
                                  const std::function<void(std::string_view)>& each) override {
        return store_ ? store_->each_key_in_ranges(ranges, each) : not_open();
    }
    FileStatus begin_unit() override { return store_ ? store_->begin_unit() : not_writable(); }
    FileStatus commit_unit() override {
        if (!store_) return not_writable();
        FileStatus st = store_->commit_unit();
        if (placed_ || !st.success()) return st;
        // The building is whole on disk: put it in place, then go on with
        // the file where everyone else finds it.
        store_.reset();
        st = io::rename_no_replace(built_, path_);
        if (st.success()) st = io::sync_dir_of(path_);
        if (!st.success()) {
            ::unlink(built_.c_str());
            placed_ = true;  // nothing is left to give up
            return st;
        }
        placed_ = true;
        store_ = open_keyed_store(path_, OpenMode::InputOutput, layout_, st);
        return st;
    }
    void rollback_unit() override {
        if (!placed_) {
            give_up();
            return;
        }
        if (store_) store_->rollback_unit();
    }
    FileStatus get_note(std::string_view name, std::string& value) override {
        return store_ ? store_->get_note(name, value) : not_open();
    }
    FileStatus set_note(std::string_view name, std::string_view value) override {
        return store_ ? store_->set_note(name, value) : not_writable();
    }
    FileStatus each_note(
        const std::function<void(std::string_view, std::string_view)>& each) override {
        return store_ ? store_->each_note(each) : not_open();
    }

  private:
    void give_up() {
        if (placed_) return;
        store_.reset();
        ::unlink(built_.c_str());
        placed_ = true;
    }
    FileStatus not_open() const { return FileStatus::read_not_open(path_ + " is not open"); }
    FileStatus not_writable() const { return FileStatus::bad_mode(path_ + " is not open"); }

    std::string path_, built_;
    RecordLayout layout_;
    std::unique_ptr<KeyedStore> store_;
    bool placed_ = false;  // put in place, or given up: no building left
};

}  // namespace

std::unique_ptr<KeyedWrite> folder_keyed_write(const std::string& path, const RecordLayout& layout,
                                               bool append, Placements* placements,
                                               FileStatus& status) {
    std::string target = path;
    // The replacement is built under a unique name beside the file, with
    // its mode and group, its unit begun by the build.
    auto store = append ? open_keyed_store(path, OpenMode::InputOutput, layout, status)
                        : open_replacement_store(path, layout, target, status);
    if (!store) return nullptr;
    status = append ? store->begin_unit() : FileStatus::ok();
    auto write = std::make_unique<FolderWrite>(path, target, std::move(store),
                                               append ? nullptr : placements);
    if (!status.success()) return nullptr;
    return write;
}

std::unique_ptr<KeyedStore> folder_new_keyed(const std::string& path, const RecordLayout& layout,
                                             FileStatus& status) {
    std::string built;
    auto store = open_new_store(path, layout, built, status);
    if (!store) return nullptr;
    return std::make_unique<FolderBuild>(path, built, layout, std::move(store));
}

}  // namespace orv
