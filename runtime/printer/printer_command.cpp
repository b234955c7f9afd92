#include "runtime/printer/printer_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orv {
namespace {

// What the command said is kept up to this much; enough for any error
// message, bounded against a command that floods its output.
constexpr size_t kMostSaid = 4096;

long now_hundredths() {
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long>(ts.tv_sec) * 100 + ts.tv_nsec / 10000000;
}

// SIGPIPE ignored while the document goes to the pipe: a reader that went
// away shows as EPIPE on the write, not as the end of the program.
class SigpipeIgnored {
  public:
    SigpipeIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, &before_);
    }
    ~SigpipeIgnored() { ::sigaction(SIGPIPE, &before_, nullptr); }

  private:
    struct sigaction before_ {};
};

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

std::string seconds(long hundredths) {
    std::string whole = std::to_string(hundredths / 100);
    if (hundredths % 100 == 0) return whole + " seconds";
    std::string part = std::to_string(100 + hundredths % 100).substr(1);
    return whole + "." + part + " seconds";
}

std::string tidy(std::string said) {
    for (char& c : said)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    while (!said.empty() && said.back() == ' ') said.pop_back();
    return said;
}

}  // namespace

FileStatus run_printer_command(const std::string& command, std::string_view document,
                               long limit_hundredths) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return status_from_errno(errno, "printer command " + command);
    if (::pipe2(out, O_CLOEXEC) != 0) {
        FileStatus st = status_from_errno(errno, "printer command " + command);
        ::close(in[0]);
        ::close(in[1]);
        return st;
    }
    SigpipeIgnored sigpipe;
    pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (child < 0) {
        FileStatus st = status_from_errno(errno, "start printer command " + command);
        ::close(in[1]);
        ::close(out[0]);
        return st;
    }
    ::setpgid(child, child);  // also here, so that the group exists before any kill
    int to_child = in[1], from_child = out[0];
    ::fcntl(to_child, F_SETFL, O_NONBLOCK);
    ::fcntl(from_child, F_SETFL, O_NONBLOCK);

    std::string said;
    size_t sent = 0;
    bool left_early = false, exited = false, timed_out = false;
    int status = 0;
    if (document.empty()) close_fd(to_child);
    long deadline = now_hundredths() + limit_hundredths;
    while (!exited) {
        struct pollfd fds[2] = {{to_child, POLLOUT, 0}, {from_child, POLLIN, 0}};
        long left = deadline - now_hundredths();
        if (left <= 0) {
            timed_out = true;
            break;
        }
        // Short polls: the child's end is seen by waitpid, not by a
        // descriptor (a grandchild may keep its output open).
        int ready = ::poll(fds, 2, static_cast<int>(std::min(left, 1L) * 10));
        if (ready < 0 && errno != EINTR) break;
        if (to_child >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = ::write(to_child, document.data() + sent, document.size() - sent);
            if (n > 0) sent += static_cast<size_t>(n);
            if (n < 0 && errno == EPIPE) left_early = true;
            if (left_early || sent == document.size()) close_fd(to_child);
        }
        if (from_child >= 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP))) {
            char piece[1024];
            ssize_t n = ::read(from_child, piece, sizeof piece);
            if (n > 0 && said.size() < kMostSaid)
                said.append(piece, std::min(static_cast<size_t>(n), kMostSaid - said.size()));
            if (n == 0) close_fd(from_child);
        }
        exited = ::waitpid(child, &status, WNOHANG) == child;
    }
    if (!exited) {
        ::kill(-child, SIGKILL);
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    // Whatever it said before it ended.
    if (from_child >= 0) {
        char piece[1024];
        ssize_t n;
        while (said.size() < kMostSaid && (n = ::read(from_child, piece, sizeof piece)) > 0)
            said.append(piece, std::min(static_cast<size_t>(n), kMostSaid - said.size()));
    }
    close_fd(to_child);
    close_fd(from_child);
    if (to_child < 0 && !left_early && sent < document.size()) left_early = true;

    std::string what;
    if (timed_out)
        what =
            std::string(sent < document.size() ? "did not take the document" : "did not finish") +
            " within " + seconds(limit_hundredths) + " and was stopped";
    else if (WIFSIGNALED(status))
        what = std::string("was ended by signal ") + std::to_string(WTERMSIG(status)) + " (" +
               ::strsignal(WTERMSIG(status)) + ")";
    else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        what = "failed with exit status " + std::to_string(WEXITSTATUS(status));
    else if (left_early)
        what = "ended before taking the whole document (" + std::to_string(sent) + " of " +
               std::to_string(document.size()) + " bytes)";
    if (what.empty()) return FileStatus::ok();
    said = tidy(said);
    return FileStatus::io_error("printer command " + command + " " + what +
                                (said.empty() ? "" : ": " + said));
}

}  // namespace orv
