// orvfile import-patients and import-procedures: a practice's own lists,
// as CSV, into the suite's files. Every row is checked before anything is
// written; every refused row is named with its line and fields, so that a
// spreadsheet can be put right in one go, and then no file is touched.
#pragma once

#include <string>
#include <string_view>

#include "runtime/storage/engine.h"

namespace orv::tools {

struct ImportOutcome {
    size_t imported = 0;
    size_t refused_rows = 0;  // all of them, also those past the ones shown
    // Why nothing was written: one refusal a line, "FILE: line N: field:
    // what is wrong" (several faults of one row on its line); past the
    // first 100 rows, a last line counts the rest.
    std::string error;
    // Said once, whether or not the import goes through (lines named).
    std::string warning;
};

// The refused rows shown in full; the rest are counted.
constexpr size_t kShownRefusedRows = 100;

// Into PATIENT.DAT, PATCHART.DAT and PATNAME.DAT of the engine's practice
// (of the folder dir), all of them or none. Without append
// the files must not hold patients yet. year_now is this year, for the
// century that a two-digit year is read back with.
ImportOutcome import_patients(Engine& engine, const std::string& csv_name,
                              std::string_view csv_text, bool append, int year_now);
ImportOutcome import_patients(const std::string& dir, const std::string& csv_name,
                              std::string_view csv_text, bool append, int year_now);
// Into PROCEDUR.DAT, on the same terms.
ImportOutcome import_procedures(Engine& engine, const std::string& csv_name,
                                std::string_view csv_text, bool append, int year_now);
ImportOutcome import_procedures(const std::string& dir, const std::string& csv_name,
                                std::string_view csv_text, bool append, int year_now);

}  // namespace orv::tools
