/*
 * Keeps records in memory between open and close: an input open loads the whole file for read_next
 * to step through, and write_record gathers padded records that only close_file puts on disk. An
 * extend takes the file's lock at open and holds it until close_file or discard. While close_file
 * appends, a note beside the file holds the old size, and the next open_extend uses it to cut back
 * an append that stopped part-way.
 */
#include "runtime/storage/sequential_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace orv {

std::string append_note_path(const std::string& path) {
    return path + ".append";
}

// The caller must hold the file's lock, on a descriptor open for writing: without the lock, the
// note of an append still running would be taken for a dead one's and its records cut off.
FileStatus recover_interrupted_append(const std::string& path, int locked_fd) {
    std::string note_path = append_note_path(path);
    std::string note;
    FileStatus st = io::read_file(note_path, note);
    if (st.is_missing()) return FileStatus::ok();
    if (!st.success()) return st;
    char* end = nullptr;
    unsigned long long size = std::strtoull(note.c_str(), &end, 10);
    // The newline shows that the number is whole. A note "720\n" gives 720, while "72" cut short
    // is refused instead of cutting the file back to 72 bytes.
    if (note.empty() || *end != '\n')
        return FileStatus::io_error(note_path + " is not a size; look at it before going on");
    struct stat sb;
    if (::fstat(locked_fd, &sb) != 0) return status_from_errno(errno, "stat " + path);
    // Only ever shortens: with a note of 720, a file of 900 bytes goes back to 720, and one still
    // at 720 is left alone.
    if (static_cast<unsigned long long>(sb.st_size) > size) {
        if (::ftruncate(locked_fd, static_cast<off_t>(size)) != 0)
            return status_from_errno(errno, "cut back " + path);
        st = io::sync_fd(locked_fd, path);
        if (!st.success()) return st;
    }
    // The note goes only after the cut is synced. Dying before this line just repeats the same cut
    // at the next open, but a note that outlived later appends would cut those out too, hence the
    // folder sync.
    if (::unlink(note_path.c_str()) != 0) return status_from_errno(errno, "remove " + note_path);
    return io::sync_dir_of(path);
}

FileStatus SequentialFile::open_input() {
    if (is_open()) return set(FileStatus::already_open(path_ + " is already open"));
    std::string content;
    FileStatus st = io::read_file(path_, content);
    if (!st.success()) return set(st);
    read_buffer_ = std::move(content);
    read_pos_ = 0;
    mode_ = Mode::Input;
    return set(FileStatus::ok());
}

FileStatus SequentialFile::open_output() {
    if (is_open()) return set(FileStatus::already_open(path_ + " is already open"));
    pending_.clear();
    mode_ = Mode::Output;
    return set(FileStatus::ok());
}

FileStatus SequentialFile::open_extend() {
    if (is_open()) return set(FileStatus::already_open(path_ + " is already open"));
    FileStatus st = lock_.acquire(path_, O_WRONLY | O_CREAT | O_APPEND, lock_wait_);
    if (!st.success()) return set(st);
    st = recover_interrupted_append(path_, lock_.fd());
    // Records added after a torn one would all be read out of step: a file
    // that ends inside a record is left for someone to look at.
    struct stat sb;
    if (st.success() && ::fstat(lock_.fd(), &sb) == 0 &&
        static_cast<size_t>(sb.st_size) % record_length_ != 0)
        st = FileStatus::boundary(path_ + " ends inside a record (" + std::to_string(sb.st_size) +
                                  " bytes); nothing is added to it");
    if (!st.success()) {
        lock_.release();
        return set(st);
    }
    // Borrowed from lock_, which owns the descriptor: fd_ is reset when the lock is released, not
    // closed.
    fd_ = lock_.fd();
    pending_.clear();
    mode_ = Mode::Extend;
    return set(FileStatus::ok());
}

FileStatus SequentialFile::read_next(std::string& record) {
    if (mode_ != Mode::Input) return set(FileStatus::bad_mode(path_ + " is not open for input"));
    size_t left = read_buffer_.size() - read_pos_;
    if (left == 0) return set(FileStatus::at_end());
    if (left < record_length_) {
        // Steps past the torn tail, so the boundary status is given once and the next read reports
        // the end.
        read_pos_ = read_buffer_.size();
        return set(FileStatus::boundary(path_ + " ends inside a record"));
    }
    record.assign(read_buffer_, read_pos_, record_length_);
    read_pos_ += record_length_;
    return set(FileStatus::ok());
}

FileStatus SequentialFile::write_record(std::string_view record) {
    if (mode_ != Mode::Output && mode_ != Mode::Extend)
        return set(FileStatus::bad_mode(path_ + " is not open for output"));
    // With a length of 4, "AB" is stored as "AB  " and "ABCDE" as "ABCD"; the cut is not reported.
    std::string rec(record.substr(0, record_length_));
    rec.resize(record_length_, ' ');
    pending_ += rec;
    return set(FileStatus::ok());
}

void SequentialFile::discard() {
    pending_.clear();
    read_buffer_.clear();
    lock_.release();
    fd_ = -1;
    mode_ = Mode::Closed;
}

FileStatus SequentialFile::close_file() {
    FileStatus st;
    // Cleared first, so that a close of any other kind does not repeat an earlier extend's answer.
    appended_ = false;
    switch (mode_) {
        case Mode::Closed:
            return set(FileStatus::not_open(path_ + " is not open"));
        case Mode::Input:
            read_buffer_.clear();
            break;
        case Mode::Output:
            st = io::replace_file(path_, pending_);
            break;
        case Mode::Extend: {
            struct stat before;
            if (pending_.empty()) break;
            if (::fstat(fd_, &before) != 0) {
                st = status_from_errno(errno, "stat " + path_);
                break;
            }
            std::string note_path = append_note_path(path_);
            st = io::replace_file(note_path, std::to_string(before.st_size) + "\n");
            if (st.success()) st = io::write_all(fd_, pending_, path_);
            if (st.success()) st = io::sync_fd(fd_, path_);
            // A note left behind would make the next writer cut the
            // records back out: then they are taken back now, and the
            // caller is told that they are not in the file.
            if (st.success() && ::unlink(note_path.c_str()) != 0 && errno != ENOENT)
                st = status_from_errno(errno, "remove " + note_path);
            // Take back whatever part of a failed append reached the file;
            // when even that fails, the note stays for the next writer.
            if (!st.success() && ::ftruncate(fd_, before.st_size) == 0 && ::fsync(fd_) == 0)
                ::unlink(note_path.c_str());
            // Set before the folder sync changes st, since a failure there no longer takes the
            // records out.
            appended_ = st.success();
            if (st.success()) st = io::sync_dir_of(path_);
            break;
        }
    }
    // Reached after a failure too: the records are dropped, and a caller who wants to try again
    // must open and write them anew.
    pending_.clear();
    lock_.release();
    fd_ = -1;
    mode_ = Mode::Closed;
    return set(st);
}

}  // namespace orv
