// orvfile daysheet and orvfile reprint: closing the day at the front desk.
#pragma once

#include <string>
#include <vector>

#include "runtime/base/clock.h"
#include "runtime/printer/print_device.h"
#include "runtime/storage/engine.h"

namespace orv::tools {

// "MM/DD/YY" as YYMMDD when it is a calendar date; "" otherwise.
std::string parse_typed_date(const std::string& typed, int full_year_now);
// A command's --date value as YYMMDD; one that is not a date is said on
// standard error, naming the command, and gives false.
bool date_option(const char* command, const std::string& typed, int full_year_now,
                 std::string& yymmdd);

// The day sheet of the engine's practice for the date YYMMDD: every queued
// and posted transaction of that date, one a line, and the totals by type
// with their counts. clock gives the time it was made.
bool day_sheet(Engine& engine, const std::string& yymmdd, Clock& clock, std::string& sheet,
               std::string& error);

// Sends text (lines ending in line feeds) to the printer as one document
// ending in a form feed, as the programs print; error says why not.
bool print_text(PrintDevice& printer, const std::string& text, std::string& error);

// The kept copies of one chart, oldest first; error says why they could
// not be listed ("" when they were).
std::vector<KeptDocument> kept_documents(Engine& engine, const std::string& chart,
                                         std::string& error);

// Sends kept copies to the printer again after checking each against its
// SHA-256; error says which could not be.
bool reprint(Engine& engine, const std::vector<KeptDocument>& docs, PrintDevice& printer,
             std::string& error);

}  // namespace orv::tools
