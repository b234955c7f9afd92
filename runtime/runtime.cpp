/*
 * Ties a program's run to its terminal, printer and storage engine, from the first screen to the
 * way the run ends. Messages go to the screen when an operator is there and otherwise to standard
 * error. A run ends through one path: a document still open is closed first, its failures are
 * gathered in last_words, and RunEnd carries return_code up the stack. Starting another program
 * takes the same path, but only when the starter comes back. File failures are wrapped to the
 * screen's width and held there until a key is pressed.
 */
#include "runtime/runtime.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/storage/engines.h"
#include "runtime/terminal/form.h"

namespace orv {

// The folder engine is built from the member data_dir_, since the parameter of similar name has
// been moved from by then. This relies on data_dir_ being declared before engine_ in the class.
Runtime::Runtime(Terminal& t, Clock& c, PrintDevice& p, std::string data_dir,
                 ProgramStarter starter, std::unique_ptr<Engine> engine)
    : term(t),
      clock(c),
      printer(p),
      data_dir_(std::move(data_dir)),
      starter_(std::move(starter)),
      engine_(engine ? std::move(engine) : folder_engine(data_dir_)) {
    struct passwd pw, *found = nullptr;
    char buf[1024];
    uid_t uid = ::geteuid();
    // getpwuid_r also returns 0 when the uid has no entry, leaving found null, so both are tested;
    // uid 1005 without an entry becomes "uid 1005". The name points into buf and is copied while
    // buf still exists.
    if (::getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found)
        user = found->pw_name;
    else
        user = "uid " + std::to_string(uid);
    set_server_wait_notice(*engine_, [this](bool waiting) { say_server_wait(waiting); });
}

void Runtime::say_server_wait(bool waiting) {
    if (!term.interactive()) {
        if (waiting) std::fprintf(stderr, "waiting for the practice server\n");
        return;
    }
    // Blanked at both calls: before the message goes up, and again to take it down. What stood on
    // the line earlier is not put back.
    display_at(23, 1, std::string(kColumns, ' '));
    if (waiting) {
        display_at(23, 10, kServerWaitMessage, kHighlight | kBlink);
        return;
    }
    // Keys pressed at a screen that did not answer are not meant for the
    // one that follows.
    term.discard_typed_keys();
}

void Runtime::keep_printed(const std::string& program) {
    // The callback holds a bare pointer to the engine this object owns, so it is good only as long
    // as this Runtime lives.
    Engine* engine = engine_.get();
    printer.keep_copies(
        [engine](const KeptDocument& doc, const std::string& bytes) {
            return engine->keep_printed(doc, bytes);
        },
        program, clock);
}

void Runtime::report_keep_failure(std::string_view document) {
    if (!printer.keep_failure().error()) return;
    report_file_error(kPrintedFolder, printer.keep_failure(),
                      "NO COPY OF THE " + std::string(document) +
                          " WAS KEPT FOR A REPRINT; WHAT THE PRINTER GOT IS ALL THERE IS.");
}

std::string Runtime::path(std::string_view name) const {
    if (data_dir_.empty() || data_dir_ == ".") return std::string(name);
    return data_dir_ + "/" + std::string(name);
}

// A failure here changes last_words but not return_code. Printing and keeping the copy can fail
// independently, so one document may add two lines.
void Runtime::end_open_document() {
    if (!printer.is_open()) return;
    FileStatus st = printer.close_unfinished();
    auto say = [this](const std::string& what) {
        if (!last_words.empty()) last_words += "\n";
        last_words += what;
    };
    if (st.error())
        say("LPT1 (" + printer.describe_target() +
            "): the document that stopped part-way was not printed: " + st.describe());
    if (printer.keep_failure().error())
        say("PRINTED: no copy of the document that stopped part-way was kept: " +
            printer.keep_failure().describe());
}

void Runtime::stop_run() {
    end_open_document();
    throw RunEnd{return_code};
}

void Runtime::call_program(std::string name) {
    // The match is case-sensitive and needs something before the suffix: "POST.EXE" becomes
    // "POST", while ".EXE" alone stays as it is.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".EXE") == 0)
        name.resize(name.size() - 4);
    // Closed before the start and not left to stop_run, because a starter that execs does not come
    // back when it succeeds.
    end_open_document();
    calls_.push_back(name);
    return_code = starter_(name);
    stop_run();
}

void Runtime::display_at(int line, int column, std::string_view text, uint8_t attr,
                         std::optional<Scheme> scheme) {
    term.put(line, column, text, attr, scheme);
    term.refresh();
}

void Runtime::display_line(std::string_view text) {
    // Nothing scrolls: once the cursor is on the last line, each further text is put on that same
    // line.
    int line = term.cursor_line() < kLines ? term.cursor_line() + 1 : kLines;
    term.put(line, 1, text, kPlain, Scheme::Normal);
    term.refresh();
}

void Runtime::clear_screen(Scheme scheme) {
    term.clear(scheme);
    term.refresh();
    // A code set earlier is lost here, so a program that wants to end with one must set it after
    // its last clear.
    return_code = 0;
}

// The character typed stays in the local form data and is dropped; only what accept_form returns
// reaches the caller.
std::string Runtime::accept_at(int line, int column, uint8_t attr) {
    Form form;
    form.items.push_back(input(line, column, 1, "answer", attr));
    FormData data(form);
    display_form(term, form, data);
    return accept_form(term, form, data);
}

// Fills lines greedily; width must be at least 1, or a word would never be used up. At width 5,
// "ab cdefghi" gives "ab", "cdefg" and "hi". A newline ends the line even when it is empty, so
// blank lines inside the text survive.
std::vector<std::string> wrap_text(std::string_view text, size_t width) {
    std::vector<std::string> lines;
    std::string line;
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] == '\n') {
            lines.push_back(line);
            line.clear();
            ++at;
            continue;
        }
        if (text[at] == ' ') {
            // Blanks are dropped at the start of a line and once it is full, which keeps
            // line.size() within width and the subtraction below from wrapping round.
            if (!line.empty() && line.size() < width) line += ' ';
            ++at;
            continue;
        }
        size_t end = text.find_first_of(" \n", at);
        std::string_view word = text.substr(at, end == std::string_view::npos ? end : end - at);
        at += word.size();
        while (!word.empty()) {
            if (!line.empty() && line.size() + word.size() > width) {
                while (!line.empty() && line.back() == ' ') line.pop_back();
                lines.push_back(line);
                line.clear();
            }
            size_t take = std::min(word.size(), width - line.size());
            line += word.substr(0, take);
            word.remove_prefix(take);
        }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    return lines;
}

void Runtime::report_file_error(std::string_view file, const FileStatus& status,
                                std::string_view outcome) {
    std::string text = "FILE ERROR ON " + std::string(file) + ", STATUS " + status.code();
    const std::string& reason = status.reason();
    if (!term.interactive()) {
        std::fprintf(stderr, "%s%s%s%s%.*s\n", text.c_str(), reason.empty() ? "" : ": ",
                     reason.c_str(), outcome.empty() ? "" : "; ", static_cast<int>(outcome.size()),
                     outcome.data());
        return;
    }
    // The report stands above the key prompt on line 24, growing upwards:
    // the failure, then why (a printer command's own words among it), then
    // what became of the work. A reason too long for the screen keeps its
    // first lines.
    std::vector<std::string> head = wrap_text(text, kColumns);
    std::vector<std::string> why = wrap_text(reason, kColumns);
    std::vector<std::string> told = wrap_text(outcome, kColumns);
    constexpr size_t kMostLines = 14;
    // The reason gets what the other two parts leave, and at least one line: with one line of head
    // and two of outcome, it keeps 11 of the 14. The inner min also stops the unsigned subtraction
    // from going below zero.
    size_t room = kMostLines - std::min(kMostLines - 1, head.size() + told.size());
    if (why.size() > room) why.resize(room);
    struct Shown {
        std::string text;
        uint8_t attr;
    };
    std::vector<Shown> shown;
    for (auto& l : head) shown.push_back({l, kHighlight | kBlink});
    for (auto& l : why) shown.push_back({l, kPlain});
    for (auto& l : told) shown.push_back({l, kHighlight});
    // Cuts only when head and outcome alone fill the space, and then from the end, so the outcome
    // loses lines first.
    if (shown.size() > kMostLines) shown.resize(kMostLines);
    std::string blank(kColumns, ' ');
    // Leaves the bottom line to the prompt: three lines with kLines at 24 occupy 21 to 23.
    int first = kLines - static_cast<int>(shown.size());
    for (int line = first; line <= kLines; ++line) term.put(line, 1, blank, kPlain, Scheme::Normal);
    for (size_t i = 0; i < shown.size(); ++i)
        term.put(first + static_cast<int>(i), 1, shown[i].text, shown[i].attr, Scheme::Normal);
    term.put(24, 1, " PRESS ANY KEY TO CONTINUE ", kReverse, Scheme::Normal);
    // The prompt is 27 characters long, so the cursor rests just behind it.
    term.set_cursor(24, 28);
    term.bell();
    term.read_key();
}

Runtime::ProgramStarter exec_starter(Terminal& term) {
    return [&term](const std::string& name) {
        term.suspend();
        // A successful exec discards whatever stdio still holds in its buffers, so all output
        // streams are flushed first.
        std::fflush(nullptr);
        char* argv[] = {const_cast<char*>(name.c_str()), nullptr};
        ::execvp(name.c_str(), argv);
        // Saved at once, since fprintf may change errno. The value becomes the run's return code,
        // so a program not found ends the run with ENOENT; the fallback to 1 keeps the result
        // non-zero.
        int err = errno;
        std::fprintf(stderr, "cannot start %s: %s\n", name.c_str(), std::strerror(err));
        return err ? err : 1;
    };
}

}  // namespace orv
