// FileStatus: the outcome of one file operation, as the programs test it.
//
// Every file operation sets a two-character status; the programs look at its
// first character ("0" success, "1" end of file, "2" invalid key, "3" to "9"
// error) or at the whole value. Beside the two characters travels a reason
// for a person (which file, what went wrong), used by report_file_error and
// by orvfile. File outcomes never travel as exceptions, and are never
// dropped silently (see untested below).
#pragma once

#include <string>
#include <string_view>

namespace orv {

class [[nodiscard]] FileStatus {
  public:
    FileStatus() : code_{'0', '0'} {}
    // Every status the run-time sets, by what it means; the two
    // characters are the ones the programs test.
    static FileStatus ok() { return FileStatus(); }
    static FileStatus at_end() { return make("10", ""); }
    static FileStatus duplicate_key(std::string reason = "") {
        return make("22", std::move(reason));
    }
    static FileStatus not_found() { return make("23", ""); }
    // A relative file's slot outside 1 to 99999.
    static FileStatus out_of_range(std::string reason) { return make("24", std::move(reason)); }
    static FileStatus io_error(std::string reason) { return make("30", std::move(reason)); }
    // A sequential file that ends inside a record.
    static FileStatus boundary(std::string reason) { return make("34", std::move(reason)); }
    static FileStatus missing(std::string reason) { return make("35", std::move(reason)); }
    static FileStatus no_permission(std::string reason) { return make("37", std::move(reason)); }
    static FileStatus wrong_format(std::string reason) { return make("39", std::move(reason)); }
    static FileStatus already_open(std::string reason) { return make("41", std::move(reason)); }
    static FileStatus not_open(std::string reason) { return make("42", std::move(reason)); }
    // A read with no next record to deliver (a sort not begun).
    static FileStatus no_next_record(std::string reason) { return make("46", std::move(reason)); }
    // A read or start on a file that is not open (a write is bad_mode).
    static FileStatus read_not_open(std::string reason) { return make("47", std::move(reason)); }
    // A write on a file not open, or open for input only.
    static FileStatus bad_mode(std::string reason) { return make("48", std::move(reason)); }
    // A file another program holds locked past the wait's limit.
    static FileStatus locked(std::string reason) { return make("61", std::move(reason)); }
    // A failure with no status of its own to show: the report shows a text
    // in its place (a damaged queue's size).
    static FileStatus without_code(std::string reason) { return make("  ", std::move(reason)); }

    std::string code() const { return std::string(code_, 2); }
    char first() const { return code_[0]; }
    bool is(std::string_view c) const {
        return c.size() == 2 && c[0] == code_[0] && c[1] == code_[1];
    }
    bool success() const { return code_[0] == '0'; }
    bool at_eof() const { return code_[0] == '1'; }
    bool invalid_key() const { return code_[0] == '2'; }
    bool error() const { return code_[0] > '2'; }
    // The whole values the programs test.
    bool done() const { return is("00"); }              // an open or a sort that succeeded
    bool is_duplicate_key() const { return is("22"); }  // key already on file at a write
    bool is_not_found() const { return is("23"); }      // no such record at a keyed read
    bool is_missing() const { return is("35"); }        // no such file
    bool is_no_permission() const { return is("37"); }
    const std::string& reason() const { return reason_; }
    // "35 file not found" style text for messages and logs.
    std::string describe() const;

  private:
    static FileStatus make(std::string_view code, std::string reason) {
        FileStatus s;
        s.code_[0] = code.size() > 0 ? code[0] : '3';
        s.code_[1] = code.size() > 1 ? code[1] : '0';
        s.reason_ = std::move(reason);
        return s;
    }

    char code_[2];
    std::string reason_;
};

// A status left untested on purpose, where the operation's outcome does
// not matter to what follows (a close after reading, an open whose failure
// the next read reports as 47): the comment beside each use says why.
// Every other status is tested; FileStatus is [[nodiscard]] so that none
// is dropped without saying so.
inline void untested(const FileStatus&) {}

// Maps an errno value from a failed system call to the nearest status.
FileStatus status_from_errno(int err, std::string_view what);

}  // namespace orv
