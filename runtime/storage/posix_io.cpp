/*
 * Carries out the disk operations of plain files on Linux: whole writes, syncs, renames, exclusive
 * creation, checked opens and file locks. Before doing their work, writes, syncs, renames and
 * folder syncs ask one process-wide fault hook, and a non-zero answer is returned as that call's
 * failure. Writes and syncs also keep a shared, mutex-guarded map of files with unsynced data,
 * which can later be used to cut them back. The larger operations chain the small ones in a fixed
 * order: write a temporary file, sync it, close it, rename it into place, then sync the folder. A
 * rename made before the sync could leave a good name on missing content after a power cut.
 */
#include "runtime/storage/posix_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

namespace orv::io {

namespace {

Fault& fault_hook() {
    static Fault hook;
    return hook;
}

// What tracking of unsynced writes knows of one file: its length at its
// last sync, or that it did not exist then.
struct SyncedState {
    // When this is false, length is not used: the file is removed instead of cut back.
    bool existed = false;
    off_t length = 0;
};
// The posting run commits its files on threads side by side.
struct Tracking {
    // Guards both fields below. It is not recursive, so a function holding it must not call
    // another one that takes it.
    std::mutex mutex;
    bool on = false;
    std::map<std::string, SyncedState> unsynced;  // by path
};
Tracking& tracking() {
    static Tracking t;
    return t;
}

// Gets the path from the kernel's link for the descriptor, because a write knows only its fd. An
// empty result means the link could not be read, and note_write then records nothing.
std::string fd_path(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::error_code ec;
    auto p = std::filesystem::read_symlink(link, ec);
    return ec ? std::string() : p.string();
}

// Must run before the bytes are written, since fstat has to see the old length.
void note_write(int fd) {
    Tracking& t = tracking();
    std::lock_guard<std::mutex> hold(t.mutex);
    if (!t.on) return;
    std::string path = fd_path(fd);
    // Only the first write after a sync is recorded. With 100 bytes synced and two writes of 20,
    // the entry stays at 100, so dropping cuts the file from 140 back to 100.
    if (path.empty() || t.unsynced.count(path)) return;
    struct stat sb;
    SyncedState s;
    if (::fstat(fd, &sb) == 0) {
        // A file still empty is taken as made since the last sync.
        s.existed = sb.st_size > 0;
        s.length = sb.st_size;
    }
    t.unsynced[path] = s;
}

void note_sync(int fd) {
    Tracking& t = tracking();
    std::lock_guard<std::mutex> hold(t.mutex);
    if (t.on) t.unsynced.erase(fd_path(fd));
}

// A refusal of something planted in a data file's place.
FileStatus not_regular(const std::string& path, mode_t mode) {
    // The link case can only match a mode that came from lstat, as fstat and stat report what a
    // link points to.
    const char* what = S_ISLNK(mode)                    ? "a symbolic link"
                       : S_ISFIFO(mode)                 ? "a FIFO"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                       : S_ISDIR(mode)                  ? "a folder"
                                                        : "not a regular file";
    return FileStatus::no_permission(path + " is " + what + ", not a data file; refused");
}

}  // namespace

void set_fault(Fault fault) {
    fault_hook() = std::move(fault);
}

int injected_fault(Op op, std::string_view path, std::string_view data) {
    auto& hook = fault_hook();
    return hook ? hook(op, path, data) : 0;
}

void set_write_fault(WriteFault fault) {
    // An empty fault has to clear the hook. Wrapped in the lambda below, it would be called at the
    // first write and throw std::bad_function_call.
    if (!fault) {
        set_fault(nullptr);
        return;
    }
    set_fault([fault = std::move(fault)](Op op, std::string_view path, std::string_view data) {
        return op == Op::Write ? fault(path, data) : 0;
    });
}

void track_unsynced(bool on) {
    std::lock_guard<std::mutex> hold(tracking().mutex);
    tracking().on = on;
    // Cleared when switching on as well as off, so lengths from an earlier round are never applied
    // to files that have changed since.
    tracking().unsynced.clear();
}

bool tracking_unsynced() {
    std::lock_guard<std::mutex> hold(tracking().mutex);
    return tracking().on;
}

void drop_unsynced() {
    std::lock_guard<std::mutex> hold(tracking().mutex);
    for (const auto& [path, s] : tracking().unsynced) {
        int rc = s.existed ? ::truncate(path.c_str(), s.length) : ::unlink(path.c_str());
        (void)rc;  // a file already gone has nothing to lose
    }
    tracking().unsynced.clear();
}

FileStatus write_all(int fd, std::string_view data, std::string_view path) {
    // The hook is asked once for the whole of data, not for each system call, and a fault returns
    // before anything is recorded as unsynced.
    if (int err = injected_fault(Op::Write, path, data))
        return status_from_errno(err, std::string("write ") + std::string(path));
    note_write(fd);
    size_t done = 0;
    // A write may take only part of the data. If 4 of 10 bytes go out, the next call sends the
    // other 6 from offset 4.
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return status_from_errno(errno, std::string("write ") + std::string(path));
        }
        done += static_cast<size_t>(n);
    }
    return FileStatus::ok();
}

FileStatus sync_fd(int fd, std::string_view path) {
    if (int err = injected_fault(Op::Sync, path))
        return status_from_errno(err, std::string("sync ") + std::string(path));
    if (::fsync(fd) != 0) return status_from_errno(errno, std::string("sync ") + std::string(path));
    // Reached only after fsync succeeds, so a file whose sync failed stays recorded and can still
    // be cut back.
    note_sync(fd);
    return FileStatus::ok();
}

// Makes a new or renamed directory entry durable, which syncing the file alone does not promise.
// For data/A.DAT it syncs data, and for a bare A.DAT it syncs the current folder.
FileStatus sync_dir_of(const std::string& path) {
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::string dir = parent.empty() ? "." : parent.string();
    if (int err = injected_fault(Op::DirSync, dir))
        return status_from_errno(err, "sync folder " + dir);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return status_from_errno(errno, "open folder " + dir);
    FileStatus st = FileStatus::ok();
    if (::fsync(fd) != 0) st = status_from_errno(errno, "sync folder " + dir);
    ::close(fd);
    return st;
}

FileStatus rename_file(const std::string& from, const std::string& to) {
    // The hook is given the target name, while the failure message names the source.
    if (int err = injected_fault(Op::Rename, to)) return status_from_errno(err, "rename " + from);
    if (::rename(from.c_str(), to.c_str()) != 0) return status_from_errno(errno, "rename " + from);
    return FileStatus::ok();
}

FileStatus rename_no_replace(const std::string& from, const std::string& to) {
    if (int err = injected_fault(Op::Rename, to)) return status_from_errno(err, "rename " + from);
    // The kernel tests for the target and renames in one step, so no other program can create it
    // in between.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return FileStatus::ok();
    // These two codes mean that the flag or the call is not supported. Others, such as EEXIST, are
    // real refusals and must not reach the fallback.
    if (errno != EINVAL && errno != ENOSYS) return status_from_errno(errno, "rename " + from);
    // A file system without the flag: a link cannot replace either.
    if (::link(from.c_str(), to.c_str()) != 0) return status_from_errno(errno, "link " + from);
    ::unlink(from.c_str());
    return FileStatus::ok();
}

FileStatus create_unique(const std::string& prefix, const std::string& like, std::string& made,
                         int& fd) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    fd = -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[8];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return status_from_errno(errno, "make a temporary name for " + prefix);
        std::string name = prefix + ".";
        // The divisor is 62, leaving out the string's closing null. A byte of 200 gives 200 % 62 =
        // 14, the letter O.
        for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
        fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Only a name already taken is worth another try; other errors would come back for every
        // name.
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return status_from_errno(errno, "create " + name);
        made = name;
        struct stat old;
        if (!like.empty() && ::lstat(like.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
            // The group first: a change of group may clear set-id bits.
            // A clerk outside the file's group cannot give it; the folder's
            // group (set-group-id) then stands.
            if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
                // left in the folder's group
            }
            // The mode given to open was cut by the umask, so it is set again here. Replacing a
            // 0664 file under umask 022 would otherwise leave it 0644.
            if (::fchmod(fd, old.st_mode & 07777) != 0) {
                FileStatus st = status_from_errno(errno, "set the mode of " + name);
                ::close(fd);
                ::unlink(name.c_str());
                fd = -1;
                return st;
            }
        }
        return FileStatus::ok();
    }
    return FileStatus::io_error("no free temporary name for " + prefix);
}

FileStatus replace_file(const std::string& path, std::string_view content) {
    FileStatus st = check_data_file(path);
    // A missing file is no obstacle: the rename then simply creates it.
    if (!st.success() && !st.is_missing()) return st;
    std::string tmp;
    int fd = -1;
    // The temporary name begins with the full path, so it lies in the same folder and the rename
    // stays within one file system.
    st = create_unique(path + ".new", path, tmp, fd);
    if (!st.success()) return st;
    st = write_all(fd, content, tmp);
    if (st.success()) st = sync_fd(fd, tmp);
    // The file is closed whatever happened before, but a close error is reported only when no
    // earlier step failed.
    if (::close(fd) != 0 && st.success()) st = status_from_errno(errno, "close " + tmp);
    if (st.success()) st = rename_file(tmp, path);
    if (!st.success()) {
        ::unlink(tmp.c_str());
        return st;
    }
    // A failure here comes after the rename, so path already holds the new content although the
    // status is an error.
    return sync_dir_of(path);
}

FileStatus open_data_file(const std::string& path, int flags, int& fd) {
    // O_NONBLOCK: a FIFO in the file's place must not hang the open; it is
    // refused below like any other file that is not a regular one.
    fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Saved because the lstat below may overwrite errno. That lstat finds out whether the open
        // failed because something other than a regular file has the name.
        int err = errno;
        struct stat sb;
        if (err != ENOENT && ::lstat(path.c_str(), &sb) == 0 && !S_ISREG(sb.st_mode))
            return not_regular(path, sb.st_mode);
        if (err == EACCES)
            return FileStatus::no_permission(path +
                                             ((flags & O_ACCMODE) == O_RDONLY
                                                  ? " cannot be read"
                                                  : " cannot be opened for writing") +
                                             " by this user (" + std::strerror(err) + ")");
        return status_from_errno(err, "open " + path);
    }
    struct stat sb;
    if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
        FileStatus st = not_regular(path, sb.st_mode);
        ::close(fd);
        fd = -1;
        return st;
    }
    // The flag was needed only for the open, so it is taken off before the caller gets the
    // descriptor.
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return FileStatus::ok();
}

// Looks at the name itself without following a link, and opens nothing. A missing path comes back
// as a failed status that callers tell apart with is_missing.
FileStatus check_data_file(const std::string& path) {
    struct stat sb;
    if (::lstat(path.c_str(), &sb) != 0) return status_from_errno(errno, "open " + path);
    if (!S_ISREG(sb.st_mode)) return not_regular(path, sb.st_mode);
    return FileStatus::ok();
}

// If a read fails midway, content keeps the part read so far, so it is complete only on success.
FileStatus read_file(const std::string& path, std::string& content) {
    content.clear();
    int fd = -1;
    FileStatus st = open_data_file(path, O_RDONLY, fd);
    if (!st.success()) return st;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            st = status_from_errno(errno, "read " + path);
            ::close(fd);
            return st;
        }
        if (n == 0) break;
        content.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return FileStatus::ok();
}

// A dangling symlink counts as existing, since the link itself is examined.
bool file_exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

FileStatus append_synced(const std::string& path, std::string_view text) {
    // Has to be asked before the open, which creates the file. The answer decides whether the
    // folder needs a sync for a new entry.
    bool existed = file_exists(path);
    int fd = -1;
    FileStatus st = open_data_file(path, O_WRONLY | O_CREAT | O_APPEND, fd);
    if (!st.success()) return st;
    st = write_all(fd, text, path);
    if (st.success()) st = sync_fd(fd, path);
    if (::close(fd) != 0 && st.success()) st = status_from_errno(errno, "close " + path);
    if (st.success() && !existed) st = sync_dir_of(path);
    return st;
}

FileStatus create_new_file(const std::string& path, std::string_view content) {
    // An early refusal that saves writing a temporary file. The deciding test is the rename below,
    // because another program may create path in the meantime.
    if (file_exists(path)) return FileStatus::duplicate_key(path + " is already there");
    std::string tmp;
    int fd = -1;
    FileStatus st = create_unique(path, "", tmp, fd);
    if (!st.success()) return st;
    st = write_all(fd, content, tmp);
    if (st.success()) st = sync_fd(fd, tmp);
    if (::close(fd) != 0 && st.success()) st = status_from_errno(errno, "close " + tmp);
    if (st.success()) {
        st = rename_no_replace(tmp, path);
        if (!st.success() && file_exists(path))
            st = FileStatus::duplicate_key(path + " is already there");
    }
    if (!st.success()) {
        ::unlink(tmp.c_str());
        return st;
    }
    return sync_dir_of(path);
}

FileStatus make_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return sync_dir_of(path);
    if (errno != EEXIST) return status_from_errno(errno, "make folder " + path);
    struct stat sb;
    // Uses lstat so that a symlink to a folder is refused too.
    if (::lstat(path.c_str(), &sb) != 0) return status_from_errno(errno, "stat " + path);
    if (!S_ISDIR(sb.st_mode)) return FileStatus::wrong_format(path + ": not a folder");
    return FileStatus::ok();
}

FileStatus FileLock::acquire(const std::string& path, int flags, const LockWait& wait) {
    // Any lock already held is given up first, so a failed acquire leaves the object holding
    // nothing.
    release();
    SystemClock system_clock;
    Clock& clock = wait.clock ? *wait.clock : system_clock;
    // Counted outside the outer loop, so the limit covers the whole wait even when the file is
    // replaced and opened again.
    long waited = 0;
    bool said = false;
    for (;;) {
        int fd = -1;
        FileStatus st = open_data_file(path, flags, fd);
        if (!st.success()) return st;
        for (;;) {
            // Tries without blocking, since a blocking flock could neither keep to the limit nor
            // use the caller's clock.
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) {
                st = status_from_errno(errno, "lock " + path);
                ::close(fd);
                return st;
            }
            // Tested after a failed try and before the pause, so a limit of 0 means one attempt.
            // The default of 6000 pauses is reported as 60 s.
            if (waited >= wait.limit_hundredths) {
                ::close(fd);
                return FileStatus::locked(path + " is in use by another program (waited " +
                                          std::to_string(waited / 100) +
                                          " s for it); try again later");
            }
            if (!said && wait.on_waiting) wait.on_waiting();
            said = true;
            clock.wait_briefly();
            ++waited;
        }
        // Inode and device together identify a file. If they differ, or the name is gone, the lock
        // is on a file that others no longer reach by this path, so the loop opens the path again.
        struct stat held, named;
        if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
            held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
            fd_ = fd;
            return FileStatus::ok();
        }
        // The file was replaced while we waited: lock the new one.
        ::close(fd);
    }
}

void FileLock::release() {
    if (fd_ >= 0) ::close(fd_);
    // Resetting to -1 makes a second release harmless; closing the old number again could hit a
    // descriptor reused elsewhere.
    fd_ = -1;
}

}  // namespace orv::io
