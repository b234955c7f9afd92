#include "screens/fatal_report.h"

namespace orv {
namespace {
void remember(Runtime& rt, const std::string& text, const FileStatus& st) {
    if (!rt.last_words.empty()) rt.last_words += "\n";
    rt.last_words += text;
    if (!st.reason().empty()) rt.last_words += " (" + st.reason() + ")";
}
}  // namespace

void show_walkout_fatal(Runtime& rt, const std::string& message, const FileStatus& st) {
    rt.clear_screen();
    rt.display_at(1, 1, message);
    rt.display_at(2, 1, "STATUS = ");
    rt.display_at(2, 10, st.code());
    remember(rt, message + " STATUS = " + st.code(), st);
}

void show_status_fatal(Runtime& rt, const std::string& message, const FileStatus& st) {
    rt.clear_screen();
    rt.display_at(10, 1, message + st.code());
    remember(rt, message + st.code(), st);
}

void show_line_fatal(Runtime& rt, const std::string& line) {
    rt.display_line(line);
    remember(rt, line, FileStatus::ok());
}

}  // namespace orv
