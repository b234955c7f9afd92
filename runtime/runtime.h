// The run-time context a program runs on: terminal, clock, printer, the
// folder of the data files, the return code, and how another program is
// started. main builds the real one; tests build one over the virtual
// terminal, a manual clock and a recorded program start.
//
// Ending the run (stop_run, or call_program when the called program could
// not be started) unwinds to main as RunEnd, which closes what is open on
// the way.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/clock.h"
#include "runtime/base/file_status.h"
#include "runtime/printer/print_device.h"
#include "runtime/storage/engine.h"
#include "runtime/terminal/terminal.h"

namespace orv {

struct RunEnd {
    int code;
};

// Said on line 23 while a database's answer is late or its formation's new
// primary is looked for, so that the screen never looks frozen.
inline constexpr const char* kServerWaitMessage = "WAITING FOR THE PRACTICE SERVER";

class Runtime {
  public:
    // Starts the named program in place of this one; returns only when it
    // could not be started, with a non-zero code.
    using ProgramStarter = std::function<int(const std::string& name)>;

    // engine: where the data files live; null for the folder data_dir.
    Runtime(Terminal& term, Clock& clock, PrintDevice& printer, std::string data_dir,
            ProgramStarter starter, std::unique_ptr<Engine> engine = nullptr);

    Terminal& term;
    Clock& clock;
    PrintDevice& printer;

    // The storage engine of the run's data files, chosen once per run.
    Engine& engine() { return *engine_; }
    // A path in the workstation's folder (the sort's work space).
    std::string path(std::string_view name) const;

    // The Unix user the run is made by, for the posting journal.
    std::string user;

    int return_code = 0;
    // Input fields of shared dialogs that keep what was typed last for the
    // whole run (the printer error box's answer), by name.
    std::map<std::string, std::string> kept_inputs;
    // A fatal report that must stay readable after the screen is given back.
    std::string last_words;

    // Both end the run, and close first a document still open on LPT1
    // (end_open_document).
    [[noreturn]] void stop_run();
    // The name without a trailing ".EXE" is started; if that fails the run
    // ends with a non-zero return code.
    [[noreturn]] void call_program(std::string name);

    // Shows a failure on LPT1 or ARTRANS.DAT (which file, what went wrong,
    // and what became of the operator's work) and waits for a key; the
    // program then goes on. Long texts wrap over the lines above the key
    // prompt rather than being cut at the screen's edge. Without an
    // operator the report goes to standard error.
    void report_file_error(std::string_view file, const FileStatus& status,
                           std::string_view outcome = {});

    // display_at with and without position, display_line, clear_screen.
    void display_at(int line, int column, std::string_view text, uint8_t attr = kPlain,
                    std::optional<Scheme> scheme = Scheme::Normal);
    void display_line(std::string_view text);
    void clear_screen(Scheme scheme = Scheme::Normal);
    // One-character entry at a position, ended like an accept: the key code.
    std::string accept_at(int line, int column, uint8_t attr = kPlain);

    const std::vector<std::string>& calls() const { return calls_; }

    // At the end of a run: a document still open on LPT1 (a report that a
    // fatal error stopped) is ended with its page ejected and delivered, so
    // that what it printed reaches the printer and the next document starts
    // on a page of its own. A failure is added to last_words, since no key
    // is waited for at the end of a run. Nothing when no document is open.
    void end_open_document();

    // From now on every document this program prints is also kept in the
    // practice's PRINTED folder, named for the program.
    void keep_printed(const std::string& program);
    // After a document: when its copy could not be kept, says so (the
    // document itself was printed or failed on its own) and waits for a key.
    void report_keep_failure(std::string_view document);

  private:
    void say_server_wait(bool waiting);
    std::string data_dir_;
    ProgramStarter starter_;
    std::unique_ptr<Engine> engine_;
    std::vector<std::string> calls_;
};

// text broken into lines of at most width characters, at blanks where it
// can be, inside a word only when the word alone is wider.
std::vector<std::string> wrap_text(std::string_view text, size_t width);

// The starter of the real programs: gives the terminal back and execs the
// program through PATH.
Runtime::ProgramStarter exec_starter(Terminal& term);

}  // namespace orv
