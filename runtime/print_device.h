// LPT1: the print file and the printer's status.
//
// Where LPT1 goes is the installer's setting ORVANTIC_LPT1: unset, the file
// LPT1.PRN in the current directory; a path, that file; "|command", each
// document piped to that shell command. A document runs from open_output to
// close_file and is delivered whole at close: appended to the file, as a
// printer receives jobs, or written to the command.
//
// The stream is plain ASCII: advancing n lines sends n line feeds, a page a
// form feed; trailing blanks are not sent; text that lands on a line that
// already holds printed text starts with a carriage return (overprint).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/file_status.h"
#include "runtime/printer_command.h"

namespace orv {

constexpr uint8_t kPrinterReady = 0x90;

class PrintDevice {
  public:
    // target is the value of ORVANTIC_LPT1 ("" when unset); relative paths
    // are taken from the current directory.
    explicit PrintDevice(std::string target);

    uint8_t test_printer() const;
    FileStatus open_output();
    // Text, then n line feeds (n < 0: a form feed instead).
    FileStatus write_before(std::string_view text, int lines);
    // n line feeds (n < 0: a form feed), then the text.
    FileStatus write_after(std::string_view text, int lines);
    FileStatus close_file();

    bool is_open() const { return open_; }
    // How long a printer command may take for a document (hundredths of a
    // second); the tests give a short one rather than wait.
    void set_command_limit(long hundredths) { command_limit_ = hundredths; }
    std::string describe_target() const;
    static constexpr int kPage = -1;

  private:
    void advance(int lines);
    void text(std::string_view t);

    std::string file_path_;      // when printing to a file
    std::string command_;        // when piping
    bool default_file_ = false;  // LPT1.PRN of the data folder, not a path set
    long command_limit_ = kPrinterCommandLimit;
    bool open_ = false;
    bool line_has_text_ = false;
    std::string document_;
};

}  // namespace orv
