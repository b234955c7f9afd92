// The folder engine: the practice's data files in one folder of the
// workstation. Sequential files are flat files of fixed-length records,
// keyed files one SQLite database each (sqlite_store.cpp); a file replaced
// whole is built under a temporary name and renamed into place
// (folder_writes.cpp). Walkouts, posting runs and whoever must keep them
// out exclude each other with the queue file's lock.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>

#include "runtime/storage/engines.h"
#include "runtime/storage/file_names.h"
#include "runtime/storage/folder/folder_posting.h"
#include "runtime/storage/folder/folder_writes.h"
#include "runtime/storage/folder/sqlite_store.h"
#include "runtime/storage/folder/whole_folder.h"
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

// The queue's lock, held for a command outside the programs.
class FolderQueueHold : public QueueHold {
  public:
    io::FileLock lock;
};

// The queue's lock for a writer: an interrupted walkout append cut back
// under it first. A missing queue is made, or needs no holding.
FileStatus lock_queue_for_writing(const std::string& queue, bool make_queue,
                                  const io::LockWait& wait, io::FileLock& lock) {
    FileStatus st = lock.acquire(queue, make_queue ? O_RDWR | O_CREAT : O_RDWR, wait);
    if (!make_queue && st.is_missing()) return FileStatus::ok();
    if (st.success()) st = recover_interrupted_append(queue, lock.fd());
    if (!st.success()) lock.release();
    return st;
}

class FolderEngine : public Engine {
  public:
    explicit FolderEngine(std::string dir, std::unique_ptr<WholeFolder> whole = nullptr)
        : dir_(dir.empty() ? "." : std::move(dir)), whole_(std::move(whole)) {}
    ~FolderEngine() override { rollback_unit(); }

    std::string describe() const override { return "folder " + dir_; }
    std::string where() const override {
        std::error_code ec;
        std::filesystem::path file = std::filesystem::absolute(location("STATIC.DAT"), ec);
        return ec ? describe() : file.lexically_normal().parent_path().string();
    }
    std::string location(std::string_view name) const override {
        if (dir_ == ".") return std::string(name);
        return dir_ + "/" + std::string(name);
    }
    // A path names a file in the folder it lies in, from the current one.
    std::unique_ptr<Engine> engine_of(const std::string& named, std::string& name) override {
        size_t slash = named.rfind('/');
        name = slash == std::string::npos ? named : named.substr(slash + 1);
        return folder_engine(slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : named.substr(0, slash));
    }

    std::unique_ptr<KeyedStore> open_keyed(const std::string& name, OpenMode mode,
                                           const RecordLayout& layout,
                                           FileStatus& status) override {
        if (mode == OpenMode::Build) return folder_new_keyed(location(name), layout, status);
        return open_keyed_store(location(name), mode, layout, status);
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

    // A fresh file is built beside the old one and renamed over it (inside
    // a unit for writing, at the unit's commit); an append is one unit of
    // work on the file itself.
    std::unique_ptr<KeyedWrite> write_keyed(const std::string& name, const RecordLayout& layout,
                                            bool append, FileStatus& status) override {
        return folder_keyed_write(location(name), layout, append,
                                  unit_ == UnitFor::Writing ? &placements_ : nullptr, status);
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

    // A keyed file copied page for page into another folder by SQLite's
    // own backup, consistent while another program writes it; a flat file
    // byte for byte. Into any other engine, record for record.
    FileStatus back_up(const std::string& name, const FileShape& shape, Engine& into,
                       long wait_ms) override {
        if (!dynamic_cast<FolderEngine*>(&into)) return copy_file_records(*this, name, shape, into);
        std::string from = location(name), to = into.location(name);
        if (!shape.sequential) return copy_keyed_store(from, to, wait_ms);
        std::string content;
        FileStatus st = io::read_file(from, content);
        return st.success() ? io::replace_file(to, content) : st;
    }

    using DataFiles::append_queue;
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

    std::unique_ptr<QueueHold> hold_queue(const io::LockWait& wait, bool make_queue,
                                          FileStatus& status) override {
        auto hold = std::make_unique<FolderQueueHold>();
        status = lock_queue_for_writing(location(kQueueName), make_queue, wait, hold->lock);
        if (!status.success()) return nullptr;
        return hold;
    }

    // A unit for reading or copying holds the queue's lock until it ends;
    // one for writing puts the files it replaced in place together at its
    // commit.
    FileStatus begin_unit(UnitFor why, const io::LockWait& wait) override {
        if (unit_)
            return FileStatus::already_open(describe() + ": a unit of work is begun already");
        FileStatus st = FileStatus::ok();
        std::string queue = location(kQueueName);
        if (why == UnitFor::Reading) {
            st = unit_lock_.acquire(queue, O_RDONLY, wait);
            if (st.is_missing()) st = FileStatus::ok();  // no queue: no posting run to wait for
        } else if (why == UnitFor::Copying && io::file_exists(queue)) {
            st = lock_queue_for_writing(queue, true, wait, unit_lock_);
        }
        if (st.success()) unit_ = why;
        return st;
    }

    FileStatus commit_unit() override {
        FileStatus st = FileStatus::ok();
        size_t placed = 0;
        for (; st.success() && placed < placements_.size(); ++placed)
            st = io::rename_file(placements_[placed].first, placements_[placed].second);
        if (st.success() && !placements_.empty()) st = io::sync_dir_of(placements_.front().second);
        if (!st.success())
            for (size_t i = placed; i < placements_.size(); ++i)
                ::unlink(placements_[i].first.c_str());
        placements_.clear();
        unit_lock_.release();
        unit_.reset();
        if (whole_) {
            if (st.success()) st = whole_->place();
            whole_.reset();
        }
        return st;
    }

    void rollback_unit() override {
        for (const auto& [built, path] : placements_) ::unlink(built.c_str());
        placements_.clear();
        unit_lock_.release();
        unit_.reset();
        whole_.reset();  // a practice made new and not committed leaves nothing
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

    std::string journal_location() const override { return kJournalName; }

    // A folder's users are the Unix users and its rights the files' modes
    // and group: it has no logins or roles of its own.
    FileStatus grant_roles(const std::string&, const std::string&, std::vector<RoleRight>& rights,
                           std::vector<std::string>& not_done) override {
        rights.clear();
        not_done.clear();
        return FileStatus::bad_mode("roles are a database's; a folder's are its Unix group");
    }
    using Administration::grant_roles;
    std::string login() const override { return ""; }
    std::string role_for(const std::string&) override { return ""; }
    std::string refusal_for(const std::vector<std::string>&) override { return ""; }
    FileStatus login_roles(LoginRoles& roles) override {
        roles = LoginRoles();
        return FileStatus::bad_mode("roles are a database's; a folder's are its Unix group");
    }

  private:
    std::string dir_;
    std::optional<UnitFor> unit_;
    io::FileLock unit_lock_;  // the queue's, for a unit for reading or copying
    Placements placements_;   // replacements of a unit for writing, to put in place
    // A practice's folder made new: built out of sight, put in place whole
    // by the unit's commit.
    std::unique_ptr<WholeFolder> whole_;
};

}  // namespace

std::unique_ptr<Engine> folder_engine(std::string dir) {
    return std::make_unique<FolderEngine>(std::move(dir));
}

std::unique_ptr<Engine> new_folder_practice(const std::string& target, FileStatus& status) {
    auto whole = std::make_unique<WholeFolder>();
    status = WholeFolder::begin(target, *whole);
    if (!status.success()) return nullptr;
    std::string building = whole->building();
    return std::make_unique<FolderEngine>(building, std::move(whole));
}

}  // namespace orv
