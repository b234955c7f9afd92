// Sequential files: flat files of fixed-length records, no separators, no
// header (STATIC.DAT, ARTRANS.DAT).
//
// Records written after open_extend or open_output are kept in memory and
// reach the disk at close_file in one write followed by a sync, under an
// exclusive lock on the file. So a walkout's records are queued as a unit:
// all of them or none, never a torn record, and never while a posting run
// holds the queue. A failed write is undone by cutting the file back to its
// length before the write.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/base/file_status.h"
#include "runtime/storage/posix_io.h"

namespace orv {

// An append in progress is marked by a note beside the file (NAME.append)
// holding the file's size before it, written before the records and
// removed, durably, once they are synced. A note found under the lock means
// the writer died part-way: the file is cut back to that size, so the queue
// holds whole walkouts only. The walkout that died never said it was done.
std::string append_note_path(const std::string& path);
FileStatus recover_interrupted_append(const std::string& path, int locked_fd);

class SequentialFile {
  public:
    SequentialFile(std::string path, size_t record_length)
        : path_(std::move(path)), record_length_(record_length) {}
    SequentialFile(const SequentialFile&) = delete;
    SequentialFile& operator=(const SequentialFile&) = delete;
    // Records written but never closed are a unit of work left unfinished
    // (the program is unwinding from a failure): they are discarded, not
    // written, and the lock is let go.
    ~SequentialFile() { discard(); }

    FileStatus open_input();
    FileStatus open_output();
    FileStatus open_extend();
    FileStatus read_next(std::string& record);
    FileStatus write_record(std::string_view record);
    FileStatus close_file();
    // Closes without writing what is pending.
    void discard();
    // How long open_extend waits for the file's lock, and who is told.
    void set_lock_wait(io::LockWait wait) { lock_wait_ = std::move(wait); }

    bool is_open() const { return mode_ != Mode::Closed; }
    // After close_file of an extend: the records are in the file, written
    // and synced, and stay there, even when the status tells of a failure
    // after that (the folder's sync). False when they were taken back out.
    bool appended() const { return appended_; }
    const std::string& path() const { return path_; }
    size_t record_length() const { return record_length_; }
    const FileStatus& status() const { return status_; }

  private:
    enum class Mode { Closed, Input, Output, Extend };
    FileStatus set(FileStatus st) { return status_ = std::move(st); }

    std::string path_;
    size_t record_length_;
    Mode mode_ = Mode::Closed;
    int fd_ = -1;
    std::string pending_;  // records written but not yet on disk
    std::string read_buffer_;
    size_t read_pos_ = 0;
    bool appended_ = false;
    io::FileLock lock_;
    io::LockWait lock_wait_;
    FileStatus status_;
};

}  // namespace orv
