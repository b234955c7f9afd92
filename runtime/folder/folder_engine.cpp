// The folder engine: the practice's data files in one folder of the
// workstation. Sequential files are flat files of fixed-length records,
// keyed files one SQLite database each (sqlite_store.cpp); a file replaced
// whole is built under a temporary name and renamed into place.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "runtime/engine.h"
#include "runtime/posix_io.h"
#include "runtime/sequential_file.h"

namespace orv {
namespace {

// Maps each data file name to a path under dir_ and picks the format per call from FileShape:
// sequential means records laid end to end without keys, otherwise a keyed store is opened for
// that call.
class FolderEngine : public Engine {
  public:
    explicit FolderEngine(std::string dir) : dir_(dir.empty() ? "." : std::move(dir)) {}

    std::string describe() const override { return "folder " + dir_; }
    bool is_folder() const override { return true; }
    // For the current folder the bare name is returned, "ARTRANS.DAT" rather than "./ARTRANS.DAT";
    // io::sync_dir_of finds the folder from either form.
    std::string location(std::string_view name) const override {
        if (dir_ == ".") return std::string(name);
        return dir_ + "/" + std::string(name);
    }

    std::unique_ptr<KeyedStore> open_keyed(const std::string& name, OpenMode mode,
                                           const RecordLayout& layout,
                                           FileStatus& status) override {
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
            // Only whole records are handed on, with an empty first argument. With 33-byte records
            // and a file of 70 bytes, those at 0 and 33 are delivered, 66 + 33 is past the end,
            // and the 4 bytes left over give status 34 below, after the callbacks have already
            // run.
            for (size_t off = 0; off + len <= content.size(); off += len)
                each({}, std::string_view(content).substr(off, len));
            if (content.size() % len != 0)
                return FileStatus::make("34", path + ": ends inside a record (" +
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
                // A missing file (35) counts as empty, so an append can create it; another read
                // error stops here, before replace_file could drop records that were not read.
                if (!st.success() && !st.is("35")) return st;
            }
            for (const auto& r : records) content += r.second;
            return io::replace_file(path, content);
        }
        // A fresh file is built beside the old one and renamed over it; an
        // append is one unit of work on the file itself.
        std::string target = append ? path : path + ".load";
        FileStatus st;
        auto store = open_keyed_store(target, append ? OpenMode::InputOutput : OpenMode::Output,
                                      shape.layout, st);
        if (!store) return st;
        st = store->begin_unit();
        // The first failed insert ends the loop and the unit is rolled back below, so the batch
        // goes in as a whole or not at all.
        for (size_t i = 0; st.success() && i < records.size(); ++i)
            st = store->insert(records[i].first, records[i].second);
        if (st.success())
            st = store->commit_unit();
        else
            store->rollback_unit();
        // The store is destroyed before its file is renamed or unlinked, so that the rename does
        // not move a database this object still holds.
        store.reset();
        if (!append) {
            // The old file keeps its name until this rename; a failed load or rename removes just
            // the .load file. The folder is synced after the rename so that the new name lasts
            // through a crash.
            if (st.success() && std::rename(target.c_str(), path.c_str()) != 0)
                st = status_from_errno(errno, "rename " + target);
            if (!st.success())
                ::unlink(target.c_str());
            else
                st = io::sync_dir_of(path);
        }
        return st;
    }

    bool exists(const std::string& name) override { return io::file_exists(location(name)); }

    FileStatus list_files(std::vector<std::string>& names) override {
        names.clear();
        DIR* d = ::opendir(dir_.c_str());
        if (!d) return status_from_errno(errno, "open folder " + dir_);
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            struct stat sb;
            // The size test keeps out a file named just ".DAT", and the exact suffix leaves out
            // "X.DAT.load" and "X.DAT.new" while they are being built. stat follows links, so a
            // link to a regular file is listed.
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".DAT") == 0 &&
                ::stat(location(n).c_str(), &sb) == 0 && S_ISREG(sb.st_mode))
                names.push_back(n);
        }
        ::closedir(d);
        // readdir promises no order; sorting gives callers the same list for the same files.
        std::sort(names.begin(), names.end());
        return FileStatus::ok();
    }

    // The queue's records reach the disk together at close, under the
    // queue's lock (sequential_file.cpp).
    FileStatus append_queue(const std::vector<std::string>& records) override {
        SequentialFile queue(location("ARTRANS.DAT"), kQueueRecordLength);
        FileStatus st = queue.open_extend();
        if (st.error()) return st;
        for (const std::string& r : records) {
            st = queue.write_record(r);
            if (st.error()) return st;
        }
        return queue.close_file();
    }

  private:
    static constexpr size_t kQueueRecordLength = 33;
    std::string dir_;
};

}  // namespace

std::unique_ptr<Engine> folder_engine(std::string dir) {
    return std::make_unique<FolderEngine>(std::move(dir));
}

}  // namespace orv
