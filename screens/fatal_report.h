// The fatal file-error reports that end a program. None waits for a key.
// Each also leaves its text as the run's last words, shown on standard
// error once the screen is given back, so it stays readable after the
// program has stopped.
#pragma once

#include <string>

#include "runtime/file_status.h"
#include "runtime/runtime.h"

namespace orv {

// The walkout's form: the message at line 1, "STATUS = " at line 2 and the
// status at line 2, column 10, on a cleared screen.
void show_walkout_fatal(Runtime& rt, const std::string& message, const FileStatus& st);

// The first form of the history and posting programs: the message, whose
// text ends in "STATUS = ", with the status right after it, on a cleared
// screen at line 10, column 1.
void show_status_fatal(Runtime& rt, const std::string& message, const FileStatus& st);

// A message line of the line-mode reports (display_line).
void show_line_fatal(Runtime& rt, const std::string& line);

}  // namespace orv
