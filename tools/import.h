// orvfile import-patients and import-procedures: a practice's own lists,
// as CSV, into the suite's files. Every row is checked before anything is
// written; a refused row names its line and field, and then no file is
// touched.
#pragma once

#include <string>
#include <string_view>

namespace orv::tools {

struct ImportOutcome {
    size_t imported = 0;
    std::string error;  // "FILE: line N: field: what is wrong"
};

// Into PATIENT.DAT, PATCHART.DAT and PATNAME.DAT of dir. Without append
// the files must not hold patients yet.
ImportOutcome import_patients(const std::string& dir, const std::string& csv_name,
                              std::string_view csv_text, bool append);
// Into PROCEDUR.DAT of dir, on the same terms.
ImportOutcome import_procedures(const std::string& dir, const std::string& csv_name,
                                std::string_view csv_text, bool append);

}  // namespace orv::tools
