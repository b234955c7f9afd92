// The descriptors of the suite's files, by their physical names.
#pragma once

#include <optional>
#include <string>

#include "records/layouts.h"
#include "runtime/keyed_file.h"
#include "runtime/sequential_file.h"

namespace orv {

inline RelativeFile patient_file(const std::string& path) {
    return RelativeFile(path, patient::kLength);
}
inline IndexedFile patname_file(const std::string& path) {
    return IndexedFile(path, patname::kLength, 0, patname::kKeyLength);
}
inline IndexedFile patchart_file(const std::string& path) {
    return IndexedFile(path, patchart::kLength, 0, 6);
}
inline IndexedFile procedure_file(const std::string& path) {
    return IndexedFile(path, procedure::kLength, 0, 5);
}
// A year's file is built by its first posting and then takes every later
// night's queue, inserted all through it.
inline IndexedFile history_file(const std::string& path) {
    return IndexedFile(path, history::kLength, 0, history::kKeyLength, kPagesInsertedInto);
}

// What a file of the suite is, from its name (PATIENT.DAT, HISTRY92.DAT...).
struct SuiteFileKind {
    bool sequential;
    RecordLayout layout;  // for sequential files only record_length counts
};
std::optional<SuiteFileKind> suite_file_kind(const std::string& file_name);

}  // namespace orv
