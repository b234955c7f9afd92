// LPT1: the print file and the printer's status.
//
// Where LPT1 goes is the installer's setting ORVANTIC_LPT1: unset, the file
// LPT1.PRN in the current directory; a path, that file; "|command", each
// document piped to that shell command. A document runs from open_output to
// close_file and is delivered whole at close: appended to the file, as a
// printer receives jobs, or written to the command.
//
// Kept copies: once keep_copies is set, every document is also handed to
// the keeper (the storage engine's archive), before it is delivered, under
// a name of its own (runtime/storage/archive.h) that is never rewritten, so
// a document that did not reach the paper can be printed again exactly as
// it should have been.
//
// The stream is plain ASCII: advancing n lines sends n line feeds, a page a
// form feed; trailing blanks are not sent; text that lands on a line that
// already holds printed text starts with a carriage return (overprint).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/base/clock.h"
#include "runtime/base/file_status.h"
#include "runtime/printer/printer_command.h"
#include "runtime/storage/archive.h"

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
    // Closes a document that stops part-way: the line it stands on is
    // ended and the page ejected, so that the next document starts on a
    // page of its own; what was printed is delivered and kept as close_file
    // does.
    FileStatus close_unfinished();
    // The bytes of a document as they are, for a reprint of a kept copy.
    FileStatus write_raw(std::string_view bytes);

    // Keeps a copy of each document from now on, through keeper (the
    // engine's archive).
    using Keeper = std::function<FileStatus(const KeptDocument& doc, const std::string& bytes)>;
    void keep_copies(Keeper keeper, std::string program, Clock& clock);
    // The chart number the next document is about ("000000" when none).
    void set_chart(std::string chart) { chart_ = std::move(chart); }
    // Why no copy of the last document closed was kept, when keeping failed. close_file's status is
    // the delivery's alone: a document that reached the printer was printed.
    const FileStatus& keep_failure() const { return keep_failure_; }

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
    FileStatus keep(const std::string& doc);
    FileStatus deliver(const std::string& doc);

    Keeper keeper_;  // empty: no copies kept
    std::string program_;
    Clock* clock_ = nullptr;
    std::string chart_ = "000000";
    FileStatus keep_failure_;
};

// One print job whose every status is checked: the job goes on after a
// failure, as the programs do, keeps the first failure, and tells
// on_failure (when given) of each one as it happens.
class CheckedPrint {
  public:
    using OnFailure = std::function<void(const FileStatus&)>;
    explicit CheckedPrint(PrintDevice& printer, OnFailure on_failure = nullptr)
        : printer_(printer), on_failure_(std::move(on_failure)) {}
    void open() { check(printer_.open_output()); }
    void write_before(std::string_view text, int lines) {
        check(printer_.write_before(text, lines));
    }
    void write_after(std::string_view text, int lines) { check(printer_.write_after(text, lines)); }
    void write_raw(std::string_view bytes) { check(printer_.write_raw(bytes)); }
    void close() { check(printer_.close_file()); }
    void close_unfinished() { check(printer_.close_unfinished()); }
    bool ok() const { return failure_.success(); }
    const FileStatus& first_failure() const { return failure_; }

  private:
    void check(const FileStatus& st) {
        if (!st.error()) return;
        if (failure_.success()) failure_ = st;
        if (on_failure_) on_failure_(st);
    }
    PrintDevice& printer_;
    OnFailure on_failure_;
    FileStatus failure_;
};

}  // namespace orv
