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

// One document through the printer command, in three steps as a child
// process is run anywhere: start (the pipes and the child in a group of
// its own), feed (the document in and what it says out, until it ends or
// the time is up) and reap (stopped if need be, waited for, what it said
// drained, its outcome said). SIGPIPE is ignored for the job's life.
class PrinterJob {
  public:
    PrinterJob(const std::string& command, std::string_view document, long limit_hundredths)
        : command_(command), document_(document), limit_(limit_hundredths) {}
    ~PrinterJob() {
        close_fd(to_child_);
        close_fd(from_child_);
    }

    FileStatus start() {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0)
            return status_from_errno(errno, "printer command " + command_);
        if (::pipe2(out, O_CLOEXEC) != 0) {
            FileStatus st = status_from_errno(errno, "printer command " + command_);
            ::close(in[0]);
            ::close(in[1]);
            return st;
        }
        child_ = ::fork();
        if (child_ == 0) {
            ::setpgid(0, 0);
            ::signal(SIGPIPE, SIG_DFL);
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::execl("/bin/sh", "sh", "-c", command_.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_child_ = in[1];
        from_child_ = out[0];
        if (child_ < 0) return status_from_errno(errno, "start printer command " + command_);
        ::setpgid(child_, child_);  // also here, so that the group exists before any kill
        ::fcntl(to_child_, F_SETFL, O_NONBLOCK);
        ::fcntl(from_child_, F_SETFL, O_NONBLOCK);
        if (document_.empty()) close_fd(to_child_);
        return FileStatus::ok();
    }

    // The document written and what the command says read, as each is
    // ready, until the command ends or its time is up.
    void feed() {
        long deadline = now_hundredths() + limit_;
        while (!exited_) {
            long left = deadline - now_hundredths();
            if (left <= 0) {
                timed_out_ = true;
                return;
            }
            struct pollfd fds[2] = {{to_child_, POLLOUT, 0}, {from_child_, POLLIN, 0}};
            // Short polls: the child's end is seen by waitpid, not by a
            // descriptor (a grandchild may keep its output open).
            int ready = ::poll(fds, 2, static_cast<int>(std::min(left, 1L) * 10));
            if (ready < 0 && errno != EINTR) return;
            if (to_child_ >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) write_some();
            if (from_child_ >= 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP))) read_some();
            exited_ = ::waitpid(child_, &status_, WNOHANG) == child_;
        }
    }

    // The command stopped (its whole group) when it has not ended, waited
    // for, and whatever it said before it ended read.
    void reap() {
        if (!exited_) {
            ::kill(-child_, SIGKILL);
            ::kill(child_, SIGKILL);
            ::waitpid(child_, &status_, 0);
        }
        if (from_child_ >= 0) {
            char piece[1024];
            ssize_t n;
            while (said_.size() < kMostSaid && (n = ::read(from_child_, piece, sizeof piece)) > 0)
                said_.append(piece, std::min(static_cast<size_t>(n), kMostSaid - said_.size()));
        }
        close_fd(to_child_);
        close_fd(from_child_);
        if (!left_early_ && sent_ < document_.size()) left_early_ = true;
    }

    // What became of the document: a failure says what the command did and
    // what it said.
    FileStatus outcome() const {
        std::string what;
        if (timed_out_)
            what = std::string(sent_ < document_.size() ? "did not take the document"
                                                        : "did not finish") +
                   " within " + seconds(limit_) + " and was stopped";
        else if (WIFSIGNALED(status_))
            what = std::string("was ended by signal ") + std::to_string(WTERMSIG(status_)) + " (" +
                   ::strsignal(WTERMSIG(status_)) + ")";
        else if (WIFEXITED(status_) && WEXITSTATUS(status_) != 0)
            what = "failed with exit status " + std::to_string(WEXITSTATUS(status_));
        else if (left_early_)
            what = "ended before taking the whole document (" + std::to_string(sent_) + " of " +
                   std::to_string(document_.size()) + " bytes)";
        if (what.empty()) return FileStatus::ok();
        std::string said = tidy(said_);
        return FileStatus::io_error("printer command " + command_ + " " + what +
                                    (said.empty() ? "" : ": " + said));
    }

  private:
    void write_some() {
        ssize_t n = ::write(to_child_, document_.data() + sent_, document_.size() - sent_);
        if (n > 0) sent_ += static_cast<size_t>(n);
        if (n < 0 && errno == EPIPE) left_early_ = true;
        if (left_early_ || sent_ == document_.size()) close_fd(to_child_);
    }
    void read_some() {
        char piece[1024];
        ssize_t n = ::read(from_child_, piece, sizeof piece);
        if (n > 0 && said_.size() < kMostSaid)
            said_.append(piece, std::min(static_cast<size_t>(n), kMostSaid - said_.size()));
        if (n == 0) close_fd(from_child_);
    }

    const std::string& command_;
    std::string_view document_;
    long limit_;
    SigpipeIgnored sigpipe_;
    pid_t child_ = -1;
    int to_child_ = -1, from_child_ = -1;
    std::string said_;
    size_t sent_ = 0;
    bool left_early_ = false, exited_ = false, timed_out_ = false;
    int status_ = 0;
};

}  // namespace

FileStatus run_printer_command(const std::string& command, std::string_view document,
                               long limit_hundredths) {
    PrinterJob job(command, document, limit_hundredths);
    FileStatus st = job.start();
    if (!st.success()) return st;
    job.feed();
    job.reap();
    return job.outcome();
}

}  // namespace orv
