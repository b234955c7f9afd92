/*
 * Wraps SQLite's default VFS so that a test can fail writes and syncs of keyed files, or undo the
 * unsynced ones. SQLite opens a file through f_open, which pairs it with the real one; write,
 * truncate and sync ask io::injected_fault first, and the other file calls pass straight through.
 * While tracking is on, f_write notes the bytes it is about to replace under the file's path, a
 * successful f_sync forgets them, and drop_unsynced_keyed plays the rest back. install_fault_vfs
 * must run before the databases are opened.
 */
#include "tests/support/fault_vfs.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/storage/posix_io.h"

namespace orv::testing {
namespace {

// The bytes one write replaced, to be put back.
struct PreImage {
    sqlite3_int64 offset;
    std::string old_bytes;  // what was there, up to the file's old end
    // Length before the write, so that growth can be cut off again.
    sqlite3_int64 old_size;
};

// The posting run commits its files on threads side by side.
struct Unsynced {
    std::mutex mutex;
    // Writes stand in the order they were made, which the undo relies on.
    std::map<std::string, std::vector<PreImage>> by_path;
};
Unsynced& unsynced() {
    static Unsynced u;
    return u;
}

sqlite3_vfs* real_vfs = nullptr;
sqlite3_vfs fault_vfs;
// Declared ahead because f_open needs its address and the table needs f_open's.
extern const sqlite3_io_methods fault_methods;

struct FaultFile {
    // Must stay the first member: SQLite sees a sqlite3_file and the casts below rely on the
    // shared address.
    sqlite3_file base;   // pMethods: fault_methods
    sqlite3_file* real;  // follows this struct
    const char* path;    // SQLite keeps the name alive while the file is open
};

sqlite3_file* real_of(sqlite3_file* f) {
    return reinterpret_cast<FaultFile*>(f)->real;
}
// SQLite opens temporary files without a name; they come out as the empty path.
std::string path_of(sqlite3_file* f) {
    const char* p = reinterpret_cast<FaultFile*>(f)->path;
    return p ? p : "";
}

// A full disk has its own SQLite code; other errors take the code of the failed operation.
int as_sqlite_error(int err, int code) {
    return err == ENOSPC ? SQLITE_FULL : code;
}

int f_close(sqlite3_file* f) {
    return real_of(f)->pMethods->xClose(real_of(f));
}
int f_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
    return real_of(f)->pMethods->xRead(real_of(f), buf, n, off);
}
int f_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
    std::string path = path_of(f);
    std::string_view data(static_cast<const char*>(buf), static_cast<size_t>(n));
    // Asked before anything is recorded or written, so a failed write leaves the file and the undo
    // list untouched.
    if (int err = io::injected_fault(io::Op::Write, path, data))
        return as_sqlite_error(err, SQLITE_IOERR_WRITE);
    if (io::tracking_unsynced()) {
        PreImage p{off, {}, 0};
        real_of(f)->pMethods->xFileSize(real_of(f), &p.old_size);
        if (off < p.old_size) {
            // Saves just the part that overlaps the old file: 4096 bytes written at 8192 into a
            // file of 10240 save 2048. A write at or past the end saves none and is undone by
            // length alone.
            p.old_bytes.resize(static_cast<size_t>(std::min<sqlite3_int64>(n, p.old_size - off)));
            real_of(f)->pMethods->xRead(real_of(f), p.old_bytes.data(),
                                        static_cast<int>(p.old_bytes.size()), off);
        }
        std::lock_guard<std::mutex> hold(unsynced().mutex);
        unsynced().by_path[path].push_back(std::move(p));
    }
    return real_of(f)->pMethods->xWrite(real_of(f), buf, n, off);
}
int f_truncate(sqlite3_file* f, sqlite3_int64 size) {
    // Counts as a write for the hook, with no data to show it.
    if (int err = io::injected_fault(io::Op::Write, path_of(f), {}))
        return as_sqlite_error(err, SQLITE_IOERR_TRUNCATE);
    return real_of(f)->pMethods->xTruncate(real_of(f), size);
}
int f_sync(sqlite3_file* f, int flags) {
    if (int err = io::injected_fault(io::Op::Sync, path_of(f), {}))
        return as_sqlite_error(err, SQLITE_IOERR_FSYNC);
    int rc = real_of(f)->pMethods->xSync(real_of(f), flags);
    // After a failed sync the writes stay listed, as nothing says they reached the disk.
    if (rc == SQLITE_OK) {
        std::lock_guard<std::mutex> hold(unsynced().mutex);
        unsynced().by_path.erase(path_of(f));
    }
    return rc;
}
int f_file_size(sqlite3_file* f, sqlite3_int64* size) {
    return real_of(f)->pMethods->xFileSize(real_of(f), size);
}
int f_lock(sqlite3_file* f, int level) {
    return real_of(f)->pMethods->xLock(real_of(f), level);
}
int f_unlock(sqlite3_file* f, int level) {
    return real_of(f)->pMethods->xUnlock(real_of(f), level);
}
int f_check_reserved(sqlite3_file* f, int* out) {
    return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}
int f_file_control(sqlite3_file* f, int op, void* arg) {
    return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
}
int f_sector_size(sqlite3_file* f) {
    return real_of(f)->pMethods->xSectorSize(real_of(f));
}
int f_device_characteristics(sqlite3_file* f) {
    return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f));
}

int f_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    FaultFile* ff = reinterpret_cast<FaultFile*>(file);
    // The real file object lies in the same allocation, right behind ours; szOsFile is enlarged
    // for it.
    ff->real = reinterpret_cast<sqlite3_file*>(ff + 1);
    ff->path = name;
    int rc = real_vfs->xOpen(real_vfs, name, ff->real, flags, out_flags);
    // SQLite calls xClose whenever pMethods is set, even after a failed open, so ours must be set
    // exactly when the real one is.
    ff->base.pMethods = ff->real->pMethods ? &fault_methods : nullptr;
    return rc;
}

// Version 1 methods: no memory-mapped pages or shared memory, so every
// write goes through f_write.
const sqlite3_io_methods fault_methods = {1,
                                          f_close,
                                          f_read,
                                          f_write,
                                          f_truncate,
                                          f_sync,
                                          f_file_size,
                                          f_lock,
                                          f_unlock,
                                          f_check_reserved,
                                          f_file_control,
                                          f_sector_size,
                                          f_device_characteristics,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr};

}  // namespace

void install_fault_vfs() {
    // A second pass would find this VFS as the default and make it call itself without end.
    if (real_vfs) return;
    real_vfs = sqlite3_vfs_find(nullptr);
    // Copying keeps the real VFS's other methods, such as delete and access, in use as they are.
    fault_vfs = *real_vfs;
    fault_vfs.zName = "orv-faults";
    fault_vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + real_vfs->szOsFile;
    fault_vfs.xOpen = f_open;
    sqlite3_vfs_register(&fault_vfs, 1);
}

void drop_unsynced_keyed() {
    std::lock_guard<std::mutex> hold(unsynced().mutex);
    for (auto& [path, writes] : unsynced().by_path) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        // A journal deleted since its writes cannot be opened and is passed over.
        if (fd < 0) continue;
        sqlite3_int64 size = -1;
        // Newest first, so overlapping writes unwind: A overwritten by B and then C goes back to
        // B, then A. The last size taken is the one before the oldest unsynced write.
        for (auto w = writes.rbegin(); w != writes.rend(); ++w) {
            if (!w->old_bytes.empty() &&
                ::pwrite(fd, w->old_bytes.data(), w->old_bytes.size(), w->offset) < 0)
                break;
            size = w->old_size;
        }
        if (size >= 0 && ::ftruncate(fd, size) != 0) {
            // left as it is: the test's check will see it
        }
        ::close(fd);
    }
    unsynced().by_path.clear();
}

void power_cut() {
    drop_unsynced_keyed();
    io::drop_unsynced();
}

}  // namespace orv::testing
