/*
 * Reads, replaces, creates and appends to files, turning errno into a FileStatus that names the
 * path. The two writers of whole files build a temporary file, sync and close it, move it into
 * place and then sync the folder; that order keeps half-written content from appearing under the
 * final name. Their bytes go through write_all, where a process-wide hook can make a write fail.
 * FileLock stands apart: it serialises holders of a file that may be replaced by rename.
 */
#include "runtime/posix_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace orv::io {

namespace {
WriteFault& fault_hook() {
    static WriteFault hook;
    return hook;
}
}  // namespace

void set_write_fault(WriteFault fault) {
    fault_hook() = std::move(fault);
}

FileStatus write_all(int fd, std::string_view data, std::string_view path) {
    // Asked once per call with all of data, before the first byte goes out, so a simulated failure
    // leaves nothing of this call in the file.
    if (auto& hook = fault_hook()) {
        if (int err = hook(path, data))
            return status_from_errno(err, std::string("write ") + std::string(path));
    }
    size_t done = 0;
    // write may take only part of the data, so each round goes on from done: if 60 of 100 bytes
    // were taken, the next round offers the other 40.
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
    if (::fsync(fd) != 0) return status_from_errno(errno, std::string("sync ") + std::string(path));
    return FileStatus::ok();
}

FileStatus sync_dir_of(const std::string& path) {
    // A bare name has an empty parent and means the current folder: "DATA/X.DAT" syncs "DATA",
    // "X.DAT" syncs ".".
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::string dir = parent.empty() ? "." : parent.string();
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return status_from_errno(errno, "open folder " + dir);
    FileStatus st = sync_fd(fd, dir);
    ::close(fd);
    return st;
}

FileStatus replace_file(const std::string& path, std::string_view content) {
    std::string tmp = path + ".new";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return status_from_errno(errno, "create " + tmp);
    FileStatus st = write_all(fd, content, tmp);
    if (st.success()) st = sync_fd(fd, tmp);
    // close can report a write error too, but it must not hide an earlier one.
    if (::close(fd) != 0 && st.success()) st = status_from_errno(errno, "close " + tmp);
    if (!st.success()) {
        ::unlink(tmp.c_str());
        return st;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        st = status_from_errno(errno, "rename " + tmp);
        ::unlink(tmp.c_str());
        return st;
    }
    // A failure here comes after the rename: the caller gets an error although the new content
    // already stands at path.
    return sync_dir_of(path);
}

FileStatus rename_no_replace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return FileStatus::ok();
    // EEXIST and other errors are final; only a kernel or file system that does not know the flag
    // leads on to the link.
    if (errno != EINVAL && errno != ENOSYS) return status_from_errno(errno, "rename " + from);
    // A file system without the flag: a link cannot replace either.
    if (::link(from.c_str(), to.c_str()) != 0) return status_from_errno(errno, "link " + from);
    ::unlink(from.c_str());
    return FileStatus::ok();
}

FileStatus read_file(const std::string& path, std::string& content) {
    content.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return status_from_errno(errno, "open " + path);
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            FileStatus st = status_from_errno(errno, "read " + path);
            ::close(fd);
            return st;
        }
        if (n == 0) break;
        content.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return FileStatus::ok();
}

bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

FileStatus append_synced(const std::string& path, std::string_view text) {
    // Noted before O_CREAT can make the file: a new name needs its folder synced as well, an old
    // one does not.
    bool existed = file_exists(path);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return status_from_errno(errno, "open " + path);
    FileStatus st = write_all(fd, text, path);
    if (st.success()) st = sync_fd(fd, path);
    if (::close(fd) != 0 && st.success()) st = status_from_errno(errno, "close " + path);
    if (st.success() && !existed) st = sync_dir_of(path);
    return st;
}

FileStatus create_new_file(const std::string& path, std::string_view content) {
    // This early check only saves work; rename_no_replace decides.
    if (file_exists(path)) return FileStatus::make("22", path + " is already there");
    std::string tmp = path + ".tmp" + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return status_from_errno(errno, "create " + tmp);
    FileStatus st = write_all(fd, content, tmp);
    if (st.success()) st = sync_fd(fd, tmp);
    if (::close(fd) != 0 && st.success()) st = status_from_errno(errno, "close " + tmp);
    if (st.success()) {
        st = rename_no_replace(tmp, path);
        // Another process may have made path since the check above; its error is turned into the
        // same status 22.
        if (!st.success() && file_exists(path))
            st = FileStatus::make("22", path + " is already there");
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
    // lstat does not follow links, so a symlink to a folder is seen as a link and refused.
    if (::lstat(path.c_str(), &sb) != 0) return status_from_errno(errno, "stat " + path);
    if (!S_ISDIR(sb.st_mode)) return FileStatus::wrong_format(path + ": not a folder");
    return FileStatus::ok();
}

FileStatus FileLock::acquire(const std::string& path, int flags) {
    // A lock already held is given up first, so one object holds at most one descriptor.
    release();
    for (;;) {
        int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
        if (fd < 0) return status_from_errno(errno, "open " + path);
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                FileStatus st = status_from_errno(errno, "lock " + path);
                ::close(fd);
                return st;
            }
        }
        // flock holds the file, not its name. If a rename put inode 8 at path while we waited on
        // inode 7, the numbers differ and the loop opens path again. The device is compared too,
        // as inode numbers repeat between file systems.
        struct stat held, named;
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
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
    // With -1 a second call does nothing, as when the destructor runs after an explicit release.
    fd_ = -1;
}

}  // namespace orv::io
