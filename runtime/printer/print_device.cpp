#include "runtime/printer/print_device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "runtime/printer/printer_command.h"
#include "runtime/storage/posix_io.h"

namespace orv {
namespace {

bool program_found(const std::string& command) {
    size_t start = command.find_first_not_of(" \t");
    if (start == std::string::npos) return false;
    size_t end = command.find_first_of(" \t;|&<>", start);
    std::string prog = command.substr(start, end == std::string::npos ? end : end - start);
    if (prog.find('/') != std::string::npos) return ::access(prog.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t pos = 0;
    while (pos <= dirs.size()) {
        size_t colon = dirs.find(':', pos);
        std::string dir = dirs.substr(pos, colon == std::string::npos ? colon : colon - pos);
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + prog;
        struct stat sb;
        if (::stat(candidate.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return true;
        if (colon == std::string::npos) break;
        pos = colon + 1;
    }
    return false;
}

}  // namespace

PrintDevice::PrintDevice(std::string target) {
    if (!target.empty() && target[0] == '|')
        command_ = target.substr(1);
    else
        file_path_ = target.empty() ? "LPT1.PRN" : target;
    // The default file lies in the shared folder, where a member of the
    // group could plant a link to another user's file in its place; a path
    // the administrator sets (a device, a spool file) is used as given.
    default_file_ = target.empty();
}

std::string PrintDevice::describe_target() const {
    return command_.empty() ? file_path_ : "|" + command_;
}

uint8_t PrintDevice::test_printer() const {
    if (!command_.empty()) return program_found(command_) ? kPrinterReady : 0x10;
    std::filesystem::path p(file_path_);
    std::string dir = p.parent_path().empty() ? "." : p.parent_path().string();
    struct stat sb;
    if (::stat(dir.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) return 0x08;  // off
    if (default_file_ && ::lstat(file_path_.c_str(), &sb) == 0 && !S_ISREG(sb.st_mode))
        return 0x18;  // refused at close, with the reason
    if (::stat(file_path_.c_str(), &sb) == 0)
        return (S_ISREG(sb.st_mode) || S_ISCHR(sb.st_mode)) &&
                       ::access(file_path_.c_str(), W_OK) == 0
                   ? kPrinterReady
                   : 0x18;
    return ::access(dir.c_str(), W_OK | X_OK) == 0 ? kPrinterReady : 0x18;
}

FileStatus PrintDevice::open_output() {
    if (open_) return FileStatus::already_open("LPT1 is already open");
    open_ = true;
    line_has_text_ = false;
    document_.clear();
    return FileStatus::ok();
}

void PrintDevice::advance(int lines) {
    if (lines < 0) {
        document_ += '\f';
    } else {
        document_.append(static_cast<size_t>(lines), '\n');
    }
    if (lines != 0) line_has_text_ = false;
}

void PrintDevice::text(std::string_view t) {
    size_t end = t.find_last_not_of(' ');
    if (end == std::string_view::npos) return;
    if (line_has_text_) document_ += '\r';
    // A record's text reaches the paper as the screen shows it: a control
    // character (an ESC or BEL typed into a master record by hand) would
    // drive the printer, and a byte outside ASCII is no character of the
    // stream. Both print as "?"; the stream's own line feeds, carriage
    // returns and form feeds are the device's, never the text's.
    for (char c : t.substr(0, end + 1))
        document_ +=
            static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126 ? '?' : c;
    line_has_text_ = true;
}

FileStatus PrintDevice::write_before(std::string_view t, int lines) {
    if (!open_) return FileStatus::not_open("LPT1 is not open");
    text(t);
    advance(lines);
    return FileStatus::ok();
}

FileStatus PrintDevice::write_after(std::string_view t, int lines) {
    if (!open_) return FileStatus::not_open("LPT1 is not open");
    advance(lines);
    text(t);
    return FileStatus::ok();
}

FileStatus PrintDevice::write_raw(std::string_view bytes) {
    if (!open_) return FileStatus::not_open("LPT1 is not open");
    document_.append(bytes);
    return FileStatus::ok();
}

void PrintDevice::keep_copies(Keeper keeper, std::string program, Clock& clock) {
    keeper_ = std::move(keeper);
    program_ = std::move(program);
    clock_ = &clock;
}

FileStatus PrintDevice::keep(const std::string& doc) {
    return keeper_(kept_document(compact_timestamp(*clock_), program_, chart_, doc), doc);
}

FileStatus PrintDevice::close_file() {
    if (!open_) return FileStatus::not_open("LPT1 is not open");
    open_ = false;
    std::string doc;
    doc.swap(document_);
    // Kept first: a document that fails on its way to the paper is still
    // there to print again.
    keep_failure_ = FileStatus::ok();
    if (keeper_) keep_failure_ = keep(doc);
    chart_ = "000000";
    return deliver(doc);
}

FileStatus PrintDevice::close_unfinished() {
    if (!open_) return FileStatus::not_open("LPT1 is not open");
    if (line_has_text_) advance(1);
    advance(kPage);
    return close_file();
}

FileStatus PrintDevice::deliver(const std::string& doc) {
    if (!command_.empty()) return run_printer_command(command_, doc, command_limit_);
    int fd = -1;
    if (default_file_) {
        FileStatus st = io::open_data_file(file_path_, O_WRONLY | O_CREAT | O_APPEND, fd);
        if (!st.success()) return st;
    } else {
        fd = ::open(file_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (fd < 0) return status_from_errno(errno, "open " + file_path_);
    }
    FileStatus st = io::write_all(fd, doc, file_path_);
    if (::close(fd) != 0 && st.success()) st = status_from_errno(errno, "close " + file_path_);
    return st;
}

}  // namespace orv
