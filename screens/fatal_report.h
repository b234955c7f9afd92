// The fatal file-error reports that end a program. None waits for a key.
// Below the report's own lines stands the reason in words, on the screen
// before the run ends; the report and its reason are also left as the
// run's last words, shown on standard error once the screen is given back,
// so they stay readable after the program has stopped.
#pragma once

#include <string>

#include "runtime/base/file_status.h"
#include "runtime/runtime.h"
#include "screens/role_words.h"

namespace orv {

// The walkout's form: the message at line 1, "STATUS = " at line 2 and the
// status at line 2, column 10, on a cleared screen; the reason from line 3.
void show_walkout_fatal(Runtime& rt, const std::string& message, const FileStatus& st);

// The first form of the history and posting programs: the message, whose
// text ends in "STATUS = ", with the status right after it, on a cleared
// screen at line 10, column 1; the reason from line 11.
void show_status_fatal(Runtime& rt, const std::string& message, const FileStatus& st);

// A message line of the line-mode reports (display_line).
void show_line_fatal(Runtime& rt, const std::string& line);

// On a database, a right the login was refused in words: the working role
// it is in and the one the work needs (work as it follows "may not":
// "post"). Empty for any other failure, and when the server cannot say.
std::string refused_right_in_words(Runtime& rt, const FileStatus& st, WorkingRole needed,
                                   const std::string& work);

// The reason below a report, wrapped from line on (0: the line after the
// cursor's): the refused right in words where there is one, then what the
// status says went wrong; the words on the right join the last words.
void show_fatal_reason(Runtime& rt, int line, const FileStatus& st, WorkingRole needed,
                       const std::string& work);

}  // namespace orv
