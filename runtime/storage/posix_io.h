// The one layer through which the flat files reach the disk.
//
// Sequential files, the queue's atomic append and the whole-file replace all
// go through these few calls, so that a test can make the Nth write, sync,
// rename or folder sync fail (a full disk, an I/O error), or drop what was
// written and never synced, and check what survived. The keyed files' own
// writes and syncs are put through the same faults by a test's SQLite VFS
// (tests/support/fault_vfs), which asks injected_fault below.
//
// The files are made for a group of users sharing one folder: a new file
// is created with mode 0666 filtered by the umask, a file that replaces
// another keeps that file's mode and group, and a folder with the
// set-group-id bit gives new files its group as usual. Temporary files are
// created exclusively under unique names, never through a symlink, and a
// data file that is a symlink, a FIFO or a device is refused.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>

#include "runtime/base/clock.h"
#include "runtime/base/file_status.h"

namespace orv::io {

// The calls a test can make fail.
enum class Op { Write, Sync, Rename, DirSync };

// A test hook: called before every write, sync, rename and folder sync; a
// non-zero return is taken as the errno of a failed call (nothing done).
// Null in production.
using Fault = std::function<int(Op op, std::string_view path, std::string_view data)>;
void set_fault(Fault fault);
// The errno the hook gives for this call, 0 when there is no hook.
int injected_fault(Op op, std::string_view path, std::string_view data = {});

// Only the writes (the older form of the hook).
using WriteFault = std::function<int(std::string_view path, std::string_view data)>;
void set_write_fault(WriteFault fault);

// A lost unsynced write, as after a power cut: while tracking is on, every
// write of a flat file that no sync has yet covered is noted; drop_unsynced
// cuts each such file back to its length at its last sync (or removes it,
// when it was created since), as the disk would have it after the cut.
void track_unsynced(bool on);
bool tracking_unsynced();
void drop_unsynced();

// Writes all of data to fd; on failure nothing more is written and the
// status names path.
FileStatus write_all(int fd, std::string_view data, std::string_view path);
FileStatus sync_fd(int fd, std::string_view path);
FileStatus sync_dir_of(const std::string& path);
// Renames from over to.
FileStatus rename_file(const std::string& from, const std::string& to);
// Renames from to to; refused, leaving both, when to exists.
FileStatus rename_no_replace(const std::string& from, const std::string& to);

// Creates a new file exclusively (O_EXCL, never through a symlink) under a
// unique name made from prefix and a random suffix, no other writer's.
// Mode 0666 under the umask; when like names an existing regular file, the
// new one takes its mode and group, so that it can replace it. fd is open
// for reading and writing.
FileStatus create_unique(const std::string& prefix, const std::string& like, std::string& made,
                         int& fd);

// Replaces path with content as a whole: a unique temporary file, sync,
// rename, sync of the folder. A reader sees the old content or the new,
// never a mix; the file keeps its mode and group.
FileStatus replace_file(const std::string& path, std::string_view content);

// Reads a whole file. Missing file: status 35; not a regular file (a
// symlink, FIFO or device planted in its place): refused, status 37.
FileStatus read_file(const std::string& path, std::string& content);

// An open of a data file that refuses a symlink, a FIFO or a device in its
// place (and does not hang on a FIFO). Mode 0666 under the umask when
// flags create it.
FileStatus open_data_file(const std::string& path, int flags, int& fd);
// The same check on the file at path when it exists: ok when it is a
// regular file or missing (st.is_missing()).
FileStatus check_data_file(const std::string& path);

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

// How long a lock is waited for and who is told that it is being waited
// for. The wait goes in pauses of the clock (wait_briefly: a hundredth of
// a second on the system clock), so a test's manual clock waits without
// sleeping.
struct LockWait {
    Clock* clock = nullptr;            // null: the system clock
    long limit_hundredths = 60 * 100;  // then the lock is given up, status 61
    // Called once, when the lock is found held by another program and the
    // wait begins (the walkout says so on its screen).
    std::function<void()> on_waiting;
    // Told who holds the lock, where the holder can be named (a posting
    // run on a database: its login and since when), as the wait begins.
    std::function<void(const std::string& held_by)> on_held_by;
};

// An exclusive lock on a file that may be replaced by rename while we wait:
// after taking the lock the holder checks that the path still names the
// locked file, and otherwise takes the new one. Closing releases the lock.
// A lock held by another program past the wait's limit: status 61, naming
// the file and the time waited.
class FileLock {
  public:
    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() { release(); }
    // flags are open(2) flags for the file that is locked (O_RDWR|O_CREAT...).
    FileStatus acquire(const std::string& path, int flags, const LockWait& wait = {});
    void release();
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
};

}  // namespace orv::io
