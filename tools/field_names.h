// The named fields of each of the suite's files, for the tools that show a
// record field by field: export's columns, check's messages.
#pragma once

#include <string>
#include <vector>

#include "records/layouts.h"

namespace orv::tools {

// Date: a transaction date, which the annual statement gives a century.
// DigitsYymmdd: a date without one (a birth date): shown as held, its
// column named so.
enum class Shown { Text, Amount, Date, DigitsYymmdd };

struct NamedField {
    const char* name;
    Field field;
    Shown shown = Shown::Text;
    size_t record = 0;  // which record of STATIC.DAT
};

// The fields of a file by its name; null for a file outside the suite.
const std::vector<NamedField>* named_fields(const std::string& file_name);

// The name of the field holding byte offset of the record (record_index
// counts from 0, for STATIC.DAT); "byte N" where no field is named.
std::string field_at(const std::string& file_name, size_t record_index, size_t offset);

}  // namespace orv::tools
