// The folder engine: the practice's data files in one folder of the
// workstation. Sequential files are flat files of fixed-length records,
// keyed files one SQLite database each (sqlite_store.cpp); a file replaced
// whole is built under a temporary name and renamed into place.
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "runtime/storage/engines.h"
#include "runtime/storage/file_names.h"
#include "runtime/storage/folder/folder_posting.h"
#include "runtime/storage/folder/sqlite_store.h"
#include "runtime/storage/posix_io.h"
#include "runtime/storage/sequential_file.h"

namespace orv {
namespace {

// Keeps bytes as folder/doc.file, made with the folder when missing,
// created exclusively (a link or anything else already there refuses it).
FileStatus keep_in_folder(const std::string& folder, const KeptDocument& doc,
                          const std::string& bytes) {
    FileStatus st = io::make_folder(folder);
    if (!st.success()) return st;
    std::string path = folder + "/" + doc.file;
    st = io::create_new_file(path, bytes);
    // The same bytes kept at the same hundredth are the same copy.
    if (st.is("22")) st = FileStatus::ok();
    return st;
}

class FolderWrite : public KeyedWrite {
  public:
    FolderWrite(std::string path, std::string target, std::unique_ptr<KeyedStore> store)
        : KeyedWrite(path),
          path_(std::move(path)),
          target_(std::move(target)),
          store_(std::move(store)) {}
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

class FolderEngine : public Engine {
  public:
    explicit FolderEngine(std::string dir) : dir_(dir.empty() ? "." : std::move(dir)) {}

    std::string describe() const override { return "folder " + dir_; }
    bool is_folder() const override { return true; }
    std::string location(std::string_view name) const override {
        if (dir_ == ".") return std::string(name);
        return dir_ + "/" + std::string(name);
    }

    std::unique_ptr<KeyedStore> open_keyed(const std::string& name, OpenMode mode,
                                           const RecordLayout& layout,
                                           FileStatus& status) override {
        std::string path = location(name);
        if (mode != OpenMode::Build) return open_keyed_store(path, mode, layout, status);
        std::string built;
        auto store = open_new_store(path, layout, built, status);
        if (!store) return nullptr;
        return std::make_unique<FolderBuild>(path, built, layout, std::move(store));
    }

    FileStatus each_record(
        const std::string& name, const FileShape& shape,
        const std::function<void(std::string_view, std::string_view)>& each) override {
        std::string path = location(name);
        if (shape.sequential) {
            std::string content;
            FileStatus st = io::read_file(path, content);
            if (!st.success()) return st;
            size_t len = shape.layout.record_length;
            for (size_t off = 0; off + len <= content.size(); off += len)
                each({}, std::string_view(content).substr(off, len));
            if (content.size() % len != 0)
                return FileStatus::boundary(path + ": ends inside a record (" +
                                            std::to_string(content.size()) + " bytes)");
            return FileStatus::ok();
        }
        FileStatus st;
        auto store = open_keyed_store(path, OpenMode::Input, shape.layout, st);
        if (!store) return st;
        return store->each_record(each);
    }

    FileStatus write_whole(const std::string& name, const FileShape& shape,
                           const std::vector<std::pair<std::string, std::string>>& records,
                           bool append) override {
        std::string path = location(name);
        if (shape.sequential) {
            std::string content;
            if (append) {
                FileStatus st = io::read_file(path, content);
                if (!st.success() && !st.is_missing()) return st;
            }
            for (const auto& r : records) content += r.second;
            return io::replace_file(path, content);
        }
        FileStatus st;
        auto write = write_keyed(name, shape.layout, append, st);
        if (!write) return st;
        for (size_t i = 0; st.success() && i < records.size(); ++i)
            st = write->insert(records[i].first, records[i].second);
        return st.success() ? write->commit() : st;
    }

    // A fresh file is built beside the old one and renamed over it; an
    // append is one unit of work on the file itself.
    std::unique_ptr<KeyedWrite> write_keyed(const std::string& name, const RecordLayout& layout,
                                            bool append, FileStatus& status) override {
        std::string path = location(name);
        std::string target = path;
        // The replacement is built under a unique name beside the file,
        // with its mode and group, its unit begun by the build.
        auto store = append ? open_keyed_store(path, OpenMode::InputOutput, layout, status)
                            : open_replacement_store(path, layout, target, status);
        if (!store) return nullptr;
        status = append ? store->begin_unit() : FileStatus::ok();
        auto write = std::make_unique<FolderWrite>(path, target, std::move(store));
        if (!status.success()) return nullptr;
        return write;
    }

    bool exists(const std::string& name) override { return io::file_exists(location(name)); }

    FileStatus list_files(std::vector<std::string>& names) override {
        names.clear();
        DIR* d = ::opendir(dir_.c_str());
        if (!d) return status_from_errno(errno, "open folder " + dir_);
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            // Whatever sits under a data file's name is listed, a link or a
            // FIFO too, so that a check names it; opening it refuses it.
            struct stat sb;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".DAT") == 0 &&
                ::lstat(location(n).c_str(), &sb) == 0 && !S_ISDIR(sb.st_mode))
                names.push_back(n);
        }
        ::closedir(d);
        std::sort(names.begin(), names.end());
        return FileStatus::ok();
    }

    using Engine::append_queue;
    // The queue's records reach the disk together at close, under the
    // queue's lock (sequential_file.cpp).
    FileStatus append_queue(const std::vector<std::string>& records, const io::LockWait& wait,
                            Queued& queued) override {
        queued = Queued::No;
        SequentialFile queue(location(kQueueName), kQueueRecordLength);
        queue.set_lock_wait(wait);
        FileStatus st = queue.open_extend();
        if (st.error()) return st;
        FileStatus failure;
        for (const std::string& r : records) {
            st = queue.write_record(r);
            if (st.error() && failure.success()) failure = st;
        }
        st = queue.close_file();
        if (st.error() && failure.success()) failure = st;
        queued = queue.appended() || (failure.success() && st.success()) ? Queued::Yes : Queued::No;
        return failure;
    }

    std::unique_ptr<PostingUnit> begin_posting(FileStatus& status,
                                               const io::LockWait& wait) override {
        return begin_folder_posting(*this, location(kQueueName), wait, status);
    }

    FileStatus keep_printed(const KeptDocument& doc, const std::string& bytes) override {
        return keep_in_folder(location(kPrintedFolder), doc, bytes);
    }

    FileStatus kept_printed(const std::string& chart, std::vector<KeptDocument>& docs) override {
        docs.clear();
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(location(kPrintedFolder), ec)) {
            KeptDocument doc;
            if (e.is_regular_file() && parse_kept_name(e.path().filename().string(), doc) &&
                (chart.empty() || doc.chart == chart)) {
                // When and by whom, as the file system says: the copy's
                // change time and its owner.
                struct stat sb;
                if (::lstat(e.path().c_str(), &sb) == 0) {
                    char when[32];
                    struct tm tm;
                    if (::localtime_r(&sb.st_ctime, &tm) &&
                        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S %Z", &tm))
                        doc.kept_at = when;
                    struct passwd pw, *found = nullptr;
                    char buf[1024];
                    doc.kept_by =
                        ::getpwuid_r(sb.st_uid, &pw, buf, sizeof buf, &found) == 0 && found
                            ? found->pw_name
                            : std::to_string(sb.st_uid);
                }
                docs.push_back(doc);
            }
        }
        std::sort(docs.begin(), docs.end(),
                  [](const KeptDocument& a, const KeptDocument& b) { return a.file < b.file; });
        return FileStatus::ok();
    }

    FileStatus read_printed(const KeptDocument& doc, std::string& bytes) override {
        return io::read_file(location(printed_location(doc)), bytes);
    }

    std::string printed_location(const KeptDocument& doc) const override {
        return std::string(kPrintedFolder) + "/" + doc.file;
    }

    // Appended and synced at once: a block is in the journal whole or not
    // at all past its last line.
    FileStatus append_journal(const std::string& block) override {
        return io::append_synced(location(kJournalName), block);
    }

    FileStatus read_journal(std::string& text) override {
        FileStatus st = io::read_file(location(kJournalName), text);
        if (st.is_missing()) {
            text.clear();
            return FileStatus::ok();
        }
        return st;
    }

  private:
    std::string dir_;
};

}  // namespace

std::unique_ptr<Engine> folder_engine(std::string dir) {
    return std::make_unique<FolderEngine>(std::move(dir));
}

}  // namespace orv
