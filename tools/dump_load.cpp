// orvfile dump and load: records as text lines, out and in.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "records/queue_record.h"
#include "runtime/storage/engines.h"
#include "runtime/storage/file_names.h"
#include "runtime/storage/keyed_file.h"
#include "runtime/storage/posix_io.h"
#include "tools/commands.h"
#include "tools/data_file.h"

namespace orv::tools {
namespace {

struct Options {
    std::string file, org, length, key;
    bool append = false;
    bool allow_empty = false;
};

bool parse(const Args& args, Options& o, bool allow_append) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        if (a == "--append" && allow_append)
            o.append = true;
        else if (a == "--allow-empty" && allow_append)
            o.allow_empty = true;
        else if (a == "--org") {
            if (!value(o.org)) return false;
        } else if (a == "--length") {
            if (!value(o.length)) return false;
        } else if (a == "--key") {
            if (!value(o.key)) return false;
        } else if (!a.empty() && a[0] != '-' && o.file.empty())
            o.file = a;
        else
            return false;
    }
    return !o.file.empty();
}

}  // namespace

int cmd_dump(const Args& args) {
    Options o;
    if (!parse(args, o, false)) {
        std::cerr << "usage: orvfile dump FILE [--org O --length N [--key OFF:LEN]]\n";
        return 2;
    }
    FileKind kind;
    std::string error;
    if (!resolve_kind(o.file, o.org, o.length, o.key, kind, error)) {
        std::cerr << "orvfile: " << error << "\n";
        return 1;
    }
    // Written in large pieces as the records come: a million-record file
    // goes out without being held in memory.
    // The first failed write ends the output; the rest is not tried.
    std::string out;
    int write_failed = 0;
    auto flush = [&] {
        if (!write_failed && std::fwrite(out.data(), 1, out.size(), stdout) != out.size())
            write_failed = errno ? errno : EIO;
        out.clear();
    };
    FileRef ref = file_ref(data_engine(), o.file);
    FileStatus st = for_each_record(*ref.engine, ref.name, kind, [&](const Record& r) {
        if (write_failed) return;
        out += format_line(kind, r);
        out += '\n';
        if (out.size() >= (1u << 20)) flush();
    });
    flush();
    if (!write_failed && std::fflush(stdout) != 0) write_failed = errno ? errno : EIO;
    if (write_failed && st.success()) st = status_from_errno(write_failed, "write standard output");
    if (!st.success()) {
        std::cerr << "orvfile: " << o.file << ": " << st.describe() << "\n";
        return 1;
    }
    return 0;
}

namespace {

// One input line checked and made into a record; error names the line.
bool line_to_record(std::string line, size_t number, const std::string& path, const FileKind& kind,
                    Record& r, std::string& error) {
    bool relative = !kind.sequential && kind.layout.organisation == Organisation::Relative;
    size_t len = kind.layout.record_length;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string where = path + ": line " + std::to_string(number) + ": ";
    r.key.clear();
    if (relative) {
        bool ok = line.size() >= 6 && line[5] == ' ';
        for (size_t c = 0; ok && c < 5; ++c) ok = std::isdigit(static_cast<unsigned char>(line[c]));
        if (!ok || line.substr(0, 5) == "00000") {
            error = where + "bad slot: a line starts with a slot 00001 to 99999 and a blank";
            return false;
        }
        r.key = line.substr(0, 5);
        line.erase(0, 6);
    }
    for (unsigned char c : line) {
        if (c < 32 || c > 126) {
            error = where + "holds a character that is not printable ASCII";
            return false;
        }
    }
    if (line.size() > len) {
        error = where + "is " + std::to_string(line.size()) + " characters, the record only " +
                std::to_string(len);
        return false;
    }
    line.resize(len, ' ');
    r.data = std::move(line);
    if (!kind.sequential && !relative)
        r.key = r.data.substr(kind.layout.key_offset, kind.layout.key_length);
    return true;
}

}  // namespace

namespace {

// Why nothing is written when the input ended: it could not be read, or
// it held no records and emptying the file was not asked for.
bool input_refused(const std::string& path, const std::string& read_error, size_t lines,
                   bool append, bool allow_empty, std::string& error) {
    if (!read_error.empty()) {
        error = path + ": standard input cannot be read after line " + std::to_string(lines) +
                ": " + read_error;
        return true;
    }
    if (lines == 0 && !append && !allow_empty) {
        error = path + ": standard input holds no records; to empty the file give --allow-empty";
        return true;
    }
    return false;
}

}  // namespace

bool load_stream(const std::string& path, const std::string& org, const std::string& length,
                 const std::string& key,
                 const std::function<bool(std::string&, std::string&)>& next_line, bool append,
                 std::string& error, bool allow_empty) {
    auto folder = folder_engine(".");
    return load_stream(*folder, path, org, length, key, next_line, append, error, allow_empty);
}

bool load_stream(Engine& run, const std::string& path, const std::string& org,
                 const std::string& length, const std::string& key,
                 const std::function<bool(std::string&, std::string&)>& next_line, bool append,
                 std::string& error, bool allow_empty) {
    FileRef ref = file_ref(run, path);
    Engine& engine = *ref.engine;
    FileKind kind;
    if (!resolve_kind(path, org, length, key, kind, error)) return false;
    std::string line, read_error;
    Record r;
    size_t number = 0;
    FileStatus st;
    // A writer holds what the programs hold for the file (the queue's lock,
    // on a folder, for the queue and the history files).
    auto held = [&](std::unique_ptr<QueueHold>& hold) {
        hold = hold_for_writing(engine, ref.name, said_wait(path), st);
        if (!hold) error = path + ": " + st.describe();
        return hold != nullptr;
    };
    std::unique_ptr<QueueHold> hold;
    if (kind.sequential) {
        // All of the input first: nothing is held while it is typed.
        std::vector<Record> records;
        while (next_line(line, read_error)) {
            if (!line_to_record(line, ++number, path, kind, r, error)) return false;
            // The programs read the queue's fields as its layout has them.
            if (ref.name == kQueueName) {
                std::string why = transaction::layout_fault(r.data);
                if (!why.empty()) {
                    error = path + ": line " + std::to_string(number) +
                            ": is not a record of the queue's layout: " + why;
                    return false;
                }
            }
            records.push_back(r);
        }
        if (input_refused(path, read_error, number, append, allow_empty, error)) return false;
        if (!held(hold)) return false;
        st = write_all(engine, ref.name, kind, records, append);
        if (!st.success()) error = path + ": " + st.describe();
        return st.success();
    }
    // Records go into the file as they come, inside one unit of work (a
    // fresh file out of sight without --append): a refused line rolls
    // everything back, so nothing is written.
    bool relative = kind.layout.organisation == Organisation::Relative;
    if (!held(hold)) return false;
    auto write = engine.write_keyed(ref.name, kind.layout, append, st);
    if (!write) {
        error = path + ": " + st.describe();
        return false;
    }
    bool refused = false;
    while (st.success() && next_line(line, read_error)) {
        if (!line_to_record(line, ++number, path, kind, r, error)) {
            refused = true;
            break;
        }
        st = write->insert(r.key, r.data);
        if (st.is_duplicate_key()) {
            error = path + ": line " + std::to_string(number) + ": " +
                    (relative ? "slot " + r.key + " is taken" : "duplicate key '" + r.key + "'");
            refused = true;
            break;
        }
    }
    if (!refused && st.success())
        refused = input_refused(path, read_error, number, append, allow_empty, error);
    if (!refused && st.success()) st = write->commit();
    write.reset();  // without a commit: the file as it was
    if (!refused && !st.success()) error = path + ": " + st.describe();
    return !refused && st.success();
}

bool load_lines(const std::string& path, const std::string& org, const std::string& length,
                const std::string& key, const std::vector<std::string>& lines, bool append,
                std::string& error, bool allow_empty) {
    size_t next = 0;
    return load_stream(
        path, org, length, key,
        [&](std::string& line, std::string&) {
            if (next >= lines.size()) return false;
            line = lines[next++];
            return true;
        },
        append, error, allow_empty);
}

namespace {

// Lines of a file descriptor, read with read(2) so that a failed read (a
// folder given as input, a closed descriptor) is told from the end.
class FdLines {
  public:
    explicit FdLines(int fd) : fd_(fd) {}
    bool next(std::string& line, std::string& read_error) {
        for (;;) {
            size_t nl = buffer_.find('\n', at_);
            if (nl != std::string::npos) {
                line.assign(buffer_, at_, nl - at_);
                at_ = nl + 1;
                return true;
            }
            if (ended_) {
                if (at_ >= buffer_.size()) return false;
                line.assign(buffer_, at_, std::string::npos);  // a last line without '\n'
                at_ = buffer_.size();
                return true;
            }
            buffer_.erase(0, at_);
            at_ = 0;
            char piece[1 << 16];
            ssize_t n = ::read(fd_, piece, sizeof piece);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                read_error = std::strerror(errno);
                return false;
            }
            if (n == 0) ended_ = true;
            buffer_.append(piece, static_cast<size_t>(n));
        }
    }

  private:
    int fd_;
    std::string buffer_;
    size_t at_ = 0;
    bool ended_ = false;
};

}  // namespace

int cmd_load(const Args& args) {
    Options o;
    if (!parse(args, o, true)) {
        std::cerr << "usage: orvfile load FILE [--append] [--allow-empty] [--org O --length N "
                     "[--key OFF:LEN]]\n";
        return 2;
    }
    // A closed standard input is no input at all; and any file opened
    // below could otherwise become descriptor 0 and be read as the input.
    if (::fcntl(0, F_GETFD) == -1) {
        std::cerr << "orvfile: " << o.file << ": standard input is closed; nothing was written\n";
        return 1;
    }
    std::string error;
    FdLines input(0);
    auto next_line = [&](std::string& line, std::string& read_error) {
        return input.next(line, read_error);
    };
    if (!load_stream(data_engine(), o.file, o.org, o.length, o.key, next_line, o.append, error,
                     o.allow_empty)) {
        std::cerr << "orvfile: " << error << "; nothing was written\n";
        return 1;
    }
    return 0;
}

}  // namespace orv::tools
