#include "runtime/runtime.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/form.h"

namespace orv {

Runtime::Runtime(Terminal& t, Clock& c, PrintDevice& p, std::string data_dir,
                 ProgramStarter starter, std::unique_ptr<Engine> engine)
    : term(t),
      clock(c),
      printer(p),
      data_dir_(std::move(data_dir)),
      starter_(std::move(starter)),
      engine_(engine ? std::move(engine) : folder_engine(data_dir_)) {}

std::string Runtime::path(std::string_view name) const {
    if (data_dir_.empty() || data_dir_ == ".") return std::string(name);
    return data_dir_ + "/" + std::string(name);
}

void Runtime::stop_run() {
    throw RunEnd{return_code};
}

void Runtime::call_program(std::string name) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".EXE") == 0)
        name.resize(name.size() - 4);
    calls_.push_back(name);
    return_code = starter_(name);
    stop_run();
}

void Runtime::display_at(int line, int column, std::string_view text, uint8_t attr,
                         std::optional<Scheme> scheme) {
    term.put(line, column, text, attr, scheme);
    term.refresh();
}

void Runtime::display_at_cursor(std::string_view text, uint8_t attr) {
    term.put(term.cursor_line(), term.cursor_column(), text, attr, Scheme::Normal);
    term.refresh();
}

void Runtime::display_line(std::string_view text) {
    int line = term.cursor_line() < kLines ? term.cursor_line() + 1 : kLines;
    term.put(line, 1, text, kPlain, Scheme::Normal);
    term.refresh();
}

void Runtime::clear_screen(Scheme scheme) {
    term.clear(scheme);
    term.refresh();
    return_code = 0;
}

std::string Runtime::accept_at(int line, int column, uint8_t attr) {
    Form form;
    form.items.push_back(input(line, column, 1, "answer", attr));
    FormData data(form);
    display_form(term, form, data);
    return accept_form(term, form, data);
}

void Runtime::report_file_error(std::string_view file, const FileStatus& status) {
    std::string text = "FILE ERROR ON " + std::string(file) + ", STATUS " + status.code();
    std::string reason = status.reason().empty() ? std::string() : status.reason();
    if (!term.interactive()) {
        std::fprintf(stderr, "%s%s%s\n", text.c_str(), reason.empty() ? "" : ": ", reason.c_str());
        return;
    }
    std::string blank(kColumns, ' ');
    term.put(22, 1, blank, kPlain, Scheme::Normal);
    term.put(23, 1, blank, kPlain, Scheme::Normal);
    term.put(24, 1, blank, kPlain, Scheme::Normal);
    term.put(22, 1, text, kHighlight | kBlink, Scheme::Normal);
    term.put(23, 1, reason.substr(0, kColumns), kHighlight, Scheme::Normal);
    term.put(24, 1, " PRESS ANY KEY TO CONTINUE ", kReverse, Scheme::Normal);
    term.set_cursor(24, 28);
    term.bell();
    term.read_key();
}

Runtime::ProgramStarter exec_starter(Terminal& term) {
    return [&term](const std::string& name) {
        term.suspend();
        std::fflush(nullptr);
        char* argv[] = {const_cast<char*>(name.c_str()), nullptr};
        ::execvp(name.c_str(), argv);
        int err = errno;
        std::fprintf(stderr, "cannot start %s: %s\n", name.c_str(), std::strerror(err));
        return err ? err : 1;
    };
}

}  // namespace orv
