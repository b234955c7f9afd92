// What each data file of the practice is: its name, organisation, record
// length, key and named fields, in one table that the programs, the data
// tool's check, import and export and the tests all read.
#pragma once

#include <string>
#include <vector>

#include "records/layouts.h"
#include "runtime/storage/keyed_file.h"

namespace orv {

// How a field is shown. Date: a transaction date, which the annual
// statement gives a century. DigitsYymmdd: a date without one (a birth
// date): shown as held, its column named so.
enum class Shown { Text, Amount, Date, DigitsYymmdd };

// Whether orvfile's import takes the field as a CSV column of its own.
enum class Imported { No, Optional, Required };

struct NamedField {
    const char* name;
    Field field;
    Shown shown = Shown::Text;
    size_t record = 0;  // which record of STATIC.DAT
    Imported imported = Imported::No;
};

// The field's column as export writes it: a date without a century says
// so in its name (birth_date_yymmdd); import takes either name.
std::string column_name(const NamedField& f);

struct DataFile {
    // The file's name; each '#' stands for a digit (HISTRY##.DAT, a year's).
    const char* name_pattern;
    bool sequential;
    RecordLayout layout;  // for sequential files only record_length counts
    const std::vector<NamedField>* fields;
};

const std::vector<DataFile>& data_files();
// The entry for a file by its name or a path ending in it; null for a file
// outside the practice's set.
const DataFile* data_file(const std::string& path);

// The fields of a file by its name; null for a file outside the set.
const std::vector<NamedField>* named_fields(const std::string& file_name);
// The name of the field holding byte offset of the record (record_index
// counts from 0, for STATIC.DAT); "byte N" where no field is named.
std::string field_at(const std::string& file_name, size_t record_index, size_t offset);

}  // namespace orv
