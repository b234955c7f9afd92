// The orvfile commands. Each returns the exit code: 0 done, 1 refused or
// failed (the reason on standard error), 2 a wrong call.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "runtime/storage/engine.h"

namespace orv::tools {

using Args = std::vector<std::string>;

// The engine every command of this run acts on: the current folder, or the
// database ORVANTIC_DATABASE names (on_database). Chosen once, by main.
Engine& data_engine();
void use_engine(std::unique_ptr<Engine> engine, bool on_database = false);
bool on_database();

int cmd_dump(const Args& args);
int cmd_load(const Args& args);
int cmd_check(const Args& args);
int cmd_practice(const Args& args);
int cmd_demo(const Args& args);
int cmd_import_patients(const Args& args);
int cmd_import_procedures(const Args& args);
int cmd_export(const Args& args);
int cmd_backup(const Args& args);
int cmd_copy_practice(const Args& args);
int cmd_roles(const Args& args);

// A whole practice from one folder or database to another, all or nothing.
bool copy_practice(const std::string& from, const std::string& to, std::string& error);
int cmd_daysheet(const Args& args);
int cmd_reprint(const Args& args);
int cmd_aging(const Args& args);
int cmd_statements(const Args& args);

// Loads lines (the dump format) into path as one unit; error names the
// line and what is wrong with it. load_stream takes them one at a time:
// next_line gives false at the end, or with read_error set when the input
// could not be read, and then nothing is written. An input without a
// single line replaces a file only when allow_empty says so: an empty
// file is more often a mistake than a wish.
bool load_stream(const std::string& path, const std::string& org, const std::string& length,
                 const std::string& key,
                 const std::function<bool(std::string& line, std::string& read_error)>& next_line,
                 bool append, std::string& error, bool allow_empty = false);
bool load_stream(Engine& engine, const std::string& file, const std::string& org,
                 const std::string& length, const std::string& key,
                 const std::function<bool(std::string& line, std::string& read_error)>& next_line,
                 bool append, std::string& error, bool allow_empty = false);
bool load_lines(const std::string& path, const std::string& org, const std::string& length,
                const std::string& key, const std::vector<std::string>& lines, bool append,
                std::string& error, bool allow_empty = false);

// A suite file as CSV onto out (header row, CRLF line ends), record by
// record; error says why not. Fields: one column per named field of every
// record. Accountant: for a history file its entries only, in words (other
// files as Fields). The century of a two-digit year is the latest not
// after year_now.
enum class ExportForm { Accountant, Fields };
bool export_csv(const std::string& path, std::ostream& out, std::string& error, ExportForm form,
                int year_now);

// This year by the system clock, for the commands' calls.
int current_year();

// The problems orvfile check finds in the suite's files in dir; notices
// (a history file not sealed yet, entries older than its seals) are not
// problems.
std::vector<std::string> check_folder(const std::string& dir,
                                      std::vector<std::string>* notices = nullptr);
// The same for the practice an engine holds, against the engine's
// posting journal.
std::vector<std::string> check_practice(Engine& engine,
                                        std::vector<std::string>* notices = nullptr);

}  // namespace orv::tools
