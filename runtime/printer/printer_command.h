// A document handed to the printer command (ORVANTIC_LPT1='|command'):
// the one place where the child is started, written to and waited for.
//
// The command runs through /bin/sh in a process group of its own, with the
// document on its standard input and its standard output and error caught,
// so nothing it says lands over the program's screen; what it said goes
// into the failure's reason instead. A command that exits before taking the
// whole document is a failure, not a SIGPIPE that kills the program with
// the terminal left raw. One that neither takes the document nor ends is
// given a bounded time, then stopped (its whole group) and reported.
#pragma once

#include <string>
#include <string_view>

#include "runtime/base/file_status.h"

namespace orv {

// How long a printer command may take for one document, in hundredths of
// a second, before it is stopped and the print reported as failed.
constexpr long kPrinterCommandLimit = 30 * 100;

FileStatus run_printer_command(const std::string& command, std::string_view document,
                               long limit_hundredths = kPrinterCommandLimit);

}  // namespace orv
