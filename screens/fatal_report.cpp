#include "screens/fatal_report.h"

#include "runtime/terminal/terminal.h"

namespace orv {
namespace {

void remember(Runtime& rt, const std::string& text, const FileStatus& st) {
    if (!rt.last_words.empty()) rt.last_words += "\n";
    rt.last_words += text;
    if (!st.reason().empty()) rt.last_words += " (" + st.reason() + ")";
}

// What the server says when a login lacks a right, whatever status the
// engine gave it (a file that could not be opened is read later as 47).
bool is_refused_right(const FileStatus& st) {
    return st.is_no_permission() || st.reason().find("permission denied") != std::string::npos;
}

std::string joined(const std::string& sentence, const std::string& reason) {
    return sentence.empty() || reason.empty() ? sentence + reason : sentence + "; " + reason;
}

}  // namespace

std::string refused_right_in_words(Runtime& rt, const FileStatus& st, WorkingRole needed,
                                   const std::string& work) {
    // A folder has no logins: its login_roles refuses, and nothing is said.
    if (!is_refused_right(st)) return "";
    LoginRoles roles;
    if (!rt.engine().login_roles(roles).success()) return "";
    return refusal_in_words(roles, needed, work);
}

void show_fatal_reason(Runtime& rt, int line, const FileStatus& st, WorkingRole needed,
                       const std::string& work) {
    std::string sentence = refused_right_in_words(rt, st, needed, work);
    if (line == 0) line = rt.term.cursor_line() + 1;
    for (const std::string& l : wrap_text(joined(sentence, st.reason()), kColumns)) {
        if (line > kLines) break;
        rt.display_at(line++, 1, l);
    }
    // A report's own form puts the status's reason in the last words; a
    // line-mode report's lines do not.
    if (!st.reason().empty() && rt.last_words.find(st.reason()) == std::string::npos)
        rt.last_words += " (" + st.reason() + ")";
    if (!sentence.empty()) rt.last_words += "; " + sentence;
}

void show_walkout_fatal(Runtime& rt, const std::string& message, const FileStatus& st) {
    rt.clear_screen();
    rt.display_at(1, 1, message);
    rt.display_at(2, 1, "STATUS = ");
    rt.display_at(2, 10, st.code());
    remember(rt, message + " STATUS = " + st.code(), st);
    show_fatal_reason(rt, 3, st, WorkingRole::FrontDesk, "use the walkout");
}

void show_status_fatal(Runtime& rt, const std::string& message, const FileStatus& st) {
    rt.clear_screen();
    rt.display_at(10, 1, message + st.code());
    remember(rt, message + st.code(), st);
    show_fatal_reason(rt, 11, st, WorkingRole::FrontDesk, "use the history program");
}

void show_line_fatal(Runtime& rt, const std::string& line) {
    rt.display_line(line);
    remember(rt, line, FileStatus::ok());
}

}  // namespace orv
