// The one layer through which the flat files reach the disk.
//
// Sequential files, the queue's atomic append and the whole-file replace all
// go through these few calls, so that a test can make the Nth write fail
// (a full disk, an I/O error) and check what survived.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "runtime/file_status.h"

namespace orv::io {

// A test hook: called before every write; a non-zero return is taken as the
// errno of a failed write (nothing is written). Null in production.
using WriteFault = std::function<int(std::string_view path, std::string_view data)>;
void set_write_fault(WriteFault fault);

// Writes all of data to fd; on failure nothing more is written and the
// status names path.
FileStatus write_all(int fd, std::string_view data, std::string_view path);
FileStatus sync_fd(int fd, std::string_view path);
FileStatus sync_dir_of(const std::string& path);
// Renames from to to; refused, leaving both, when to exists.
FileStatus rename_no_replace(const std::string& from, const std::string& to);

// Replaces path with content as a whole: temporary file, sync, rename, sync
// of the folder. A reader sees the old content or the new, never a mix.
FileStatus replace_file(const std::string& path, std::string_view content);

// Reads a whole file. Missing file: status 35.
FileStatus read_file(const std::string& path, std::string& content);

bool file_exists(const std::string& path);

// Appends text to path (made 0666 under the umask when missing, like the
// data files) and syncs it: for logs that only ever grow.
FileStatus append_synced(const std::string& path, std::string_view text);

// Creates path with content, exclusively: written under a temporary name of
// its own, synced, then linked into place without replacing anything. A
// file already at path is never touched (status 22).
FileStatus create_new_file(const std::string& path, std::string_view content);

// A folder made 0777 under the umask when it is not there; a symlink or any
// other file in its place is refused.
FileStatus make_folder(const std::string& path);

// An exclusive lock on a file that may be replaced by rename while we wait:
// after taking the lock the holder checks that the path still names the
// locked file, and otherwise takes the new one. Closing releases the lock.
class FileLock {
  public:
    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() { release(); }
    // flags are open(2) flags for the file that is locked (O_RDWR|O_CREAT...).
    FileStatus acquire(const std::string& path, int flags);
    void release();
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
};

}  // namespace orv::io
