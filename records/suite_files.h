// The descriptors of the suite's files, by their physical names.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "records/layouts.h"
#include "runtime/storage/engine.h"
#include "runtime/storage/keyed_file.h"
#include "runtime/storage/sequential_file.h"

namespace orv {

// The suite's keyed files, as files of the run's engine, by name.
inline RelativeFile patient_file(Engine& e, const std::string& name = "PATIENT.DAT") {
    return RelativeFile(e, name, patient::kLength);
}
inline IndexedFile patname_file(Engine& e, const std::string& name = "PATNAME.DAT") {
    return IndexedFile(e, name, patname::kLength, 0, patname::kKeyLength);
}
inline IndexedFile patchart_file(Engine& e, const std::string& name = "PATCHART.DAT") {
    return IndexedFile(e, name, patchart::kLength, 0, patchart::kKeyLength);
}
inline IndexedFile procedure_file(Engine& e, const std::string& name = "PROCEDUR.DAT") {
    return IndexedFile(e, name, procedure::kLength, 0, procedure::kKeyLength);
}
// A year's file is built by its first posting and then takes every later
// night's queue, inserted all through it.
inline IndexedFile history_file(Engine& e, const std::string& name) {
    return IndexedFile(e, name, history::kLength, 0, history::kKeyLength, kPagesInsertedInto);
}

// The practice's records of STATIC.DAT into records, as many as the file
// holds (the others are left as they are).
FileStatus read_practice_records(Engine& e, std::span<std::string> records);
// Every record of STATIC.DAT, and STATIC.DAT replaced whole by these.
FileStatus read_practice_records(Engine& e, std::vector<std::string>& records);
FileStatus write_practice_records(Engine& e, const std::vector<std::string>& records);

// What a file of the suite is, from its name (PATIENT.DAT, HISTRY92.DAT...).
struct SuiteFileKind {
    bool sequential;
    RecordLayout layout;  // for sequential files only record_length counts
};
std::optional<SuiteFileKind> suite_file_kind(const std::string& file_name);

}  // namespace orv
