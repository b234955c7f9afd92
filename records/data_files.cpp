/*
 * Describes the data files in one table: name pattern, record layout and list of named fields.
 * Lookups start from a path, whose last part is matched against the patterns to find the file's
 * entry, and named_fields and field_at build on that match. The field positions come from the
 * layout headers, so the lists here add only names, display forms, record indexes and import
 * rules. A name that matches no pattern gives a null pointer, or a plain byte position from
 * field_at.
 */
#include "records/data_files.h"

#include <cctype>
#include <cstring>
#include <filesystem>

#include "records/statement_layout.h"
#include "runtime/storage/file_names.h"

namespace orv {
namespace {

// A field import-patients or import-procedures takes as a column.
NamedField import_column(const char* name, Field field, Imported how, Shown shown = Shown::Text) {
    // The 0 is the record index; of the lists here, only kStatic places fields in a record other
    // than the first.
    return NamedField{name, field, shown, 0, how};
}

// The patient columns are those import-patients takes, so an export can be
// read back in.
const std::vector<NamedField> kPatient = {
    import_column("chart_number", patient::chart_number, Imported::Required),
    import_column("last_name", patient::last_name, Imported::Required),
    import_column("first_name", patient::first_name, Imported::Required),
    import_column("middle_initial", patient::middle_initial, Imported::Optional),
    import_column("address_line_1", patient::address_line_1, Imported::Optional),
    import_column("address_line_2", patient::address_line_2, Imported::Optional),
    import_column("birth_date", patient::birth_date, Imported::Optional, Shown::DigitsYymmdd),
    import_column("account_number", patient::account_number, Imported::Optional),
    import_column("responsible_chart", patient::responsible_chart, Imported::Optional),
};
const std::vector<NamedField> kPatchart = {{"chart_number", patchart::chart_number},
                                           {"record_number", patchart::record_number}};
const std::vector<NamedField> kPatname = {{"name_key_last", patname::name_key_last},
                                          {"name_key_initial", patname::name_key_initial},
                                          {"name_key_sequence", patname::name_key_sequence},
                                          {"record_number", patname::record_number}};
// As with kPatient, the mode on each column tells the import which ones must be present; here only
// description_2 may be left out.
const std::vector<NamedField> kProcedure = {
    import_column("procedure_code", procedure::procedure_code, Imported::Required),
    import_column("description_1", procedure::description_1, Imported::Required),
    import_column("description_2", procedure::description_2, Imported::Optional),
    import_column("standard_fee", procedure::standard_fee, Imported::Required, Shown::Amount),
};
// The last number is the index of the record that holds the field: headings in record 0, phone and
// switch in record 1. The same byte offset can therefore mean different fields, which field_at has
// to tell apart.
const std::vector<NamedField> kStatic = {
    {"heading_line_1", practice::heading_line_1, Shown::Text, 0},
    {"heading_line_2", practice::heading_line_2, Shown::Text, 0},
    {"heading_line_3", practice::heading_line_3, Shown::Text, 0},
    {"phone_area_code", practice::phone_area_code, Shown::Text, 1},
    {"phone_exchange", practice::phone_exchange, Shown::Text, 1},
    {"phone_number", practice::phone_number, Shown::Text, 1},
    {"posting_switch", practice::posting_switch, Shown::Text, 1},
};
const std::vector<NamedField> kQueue = {
    {"account_chart", transaction::account_chart},
    {"transaction_date", transaction::transaction_date, Shown::Date},
    {"transaction_type", transaction::transaction_type},
    {"patient_chart", transaction::patient_chart},
    {"procedure_code", transaction::procedure_code},
    {"amount", transaction::amount, Shown::Amount},
    {"insurance_flag", transaction::insurance_flag},
};
// The queue's fields plus entry_sequence, which tells apart entries sharing an account, date and
// type.
const std::vector<NamedField> kHistory = {
    {"account_chart", history::account_chart},
    {"transaction_date", history::transaction_date, Shown::Date},
    {"transaction_type", history::transaction_type},
    {"entry_sequence", history::entry_sequence},
    {"patient_chart", history::patient_chart},
    {"procedure_code", history::procedure_code},
    {"amount", history::amount, Shown::Amount},
    {"insurance_flag", history::insurance_flag},
};

const std::vector<NamedField> kStatements = {
    {"account_chart", statement_record::account_chart},
    {"statement_date", statement_record::statement_date, Shown::Date},
    {"step", statement_record::step},
    {"new_balance", statement_record::new_balance, Shown::Amount},
    {"balance_forward", statement_record::balance_forward, Shown::Amount},
    {"period_from", statement_record::period_from, Shown::Date},
    {"made_at", statement_record::made_at},
    {"delivered", statement_record::delivered},
};

// Page size defaults to that of a file built whole; a file that takes insertions throughout, like
// the history, must pass its own. STATIC.DAT and the queue pass a key length of 0.
RecordLayout indexed(size_t length, size_t key_length, size_t page_size = kPagesBuiltWhole) {
    return RecordLayout{Organisation::Indexed, length, 0, key_length, page_size};
}

// Each '#' stands for exactly one digit and other characters must match in case too:
// "HISTRY##.DAT" accepts "HISTRY87.DAT" but not "HISTRY7.DAT" or "histry87.dat".
bool matches(const char* pattern, const std::string& name) {
    // Equal lengths also keep pattern[i] within the pattern in the loop below.
    if (std::strlen(pattern) != name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        // The cast is needed because isdigit is undefined for negative char values.
        bool ok = pattern[i] == '#' ? std::isdigit(static_cast<unsigned char>(name[i])) != 0
                                    : pattern[i] == name[i];
        if (!ok) return false;
    }
    return true;
}

}  // namespace

// Built on the first call and kept until the program ends, so pointers to its entries stay valid.
// It stores only the addresses of the field lists, not copies.
const std::vector<DataFile>& data_files() {
    static const std::vector<DataFile> files = {
        {"PATIENT.DAT", false, RecordLayout{Organisation::Relative, patient::kLength, 0, 0},
         &kPatient},
        {"PATNAME.DAT", false, indexed(patname::kLength, patname::kKeyLength), &kPatname},
        {"PATCHART.DAT", false, indexed(patchart::kLength, patchart::kKeyLength), &kPatchart},
        {"PROCEDUR.DAT", false, indexed(procedure::kLength, procedure::kKeyLength), &kProcedure},
        {"STATIC.DAT", true, indexed(practice::kLength, 0), &kStatic},
        {kQueueName, true, indexed(transaction::kLength, 0), &kQueue},
        // A year's file is built by its first posting and then takes every
        // later night's queue, inserted all through it.
        {"HISTRY##.DAT", false, indexed(history::kLength, history::kKeyLength, kPagesInsertedInto),
         &kHistory},
        // The monthly statements made, two records a statement, only added to.
        {statement_record::kFileName, false,
         indexed(statement_record::kLength, statement_record::kKeyLength), &kStatements},
    };
    return files;
}

const DataFile* data_file(const std::string& path) {
    // Directories are dropped, so a file is recognised wherever it lies. The first matching
    // pattern wins, which matters if a new pattern overlaps an older one.
    std::string name = std::filesystem::path(path).filename().string();
    for (const DataFile& f : data_files())
        if (matches(f.name_pattern, name)) return &f;
    return nullptr;
}

// Takes a full path as well as a bare name, since data_file strips the directory; callers must
// allow for null.
const std::vector<NamedField>* named_fields(const std::string& file_name) {
    const DataFile* f = data_file(file_name);
    return f ? f->fields : nullptr;
}

std::string column_name(const NamedField& f) {
    // The suffix tells a reader of the column which digit order to expect: birth_date becomes
    // "birth_date_yymmdd". field_at reports the bare name instead.
    return std::string(f.name) + (f.shown == Shown::DigitsYymmdd ? "_yymmdd" : "");
}

// Names the field that holds a zero-based byte offset, or gives the position counted from one, so
// an unnamed offset 0 is "byte 1".
std::string field_at(const std::string& file_name, size_t record_index, size_t offset) {
    if (const auto* fields = named_fields(file_name))
        for (const NamedField& f : *fields) {
            // Only STATIC.DAT is checked by record; in other files one list serves every record.
            // Pass the bare file name, because this test compares the whole string while
            // named_fields looks only at its last part.
            bool this_record = file_name != "STATIC.DAT" || f.record == record_index;
            // The end is exclusive: a field at offset 6 with width 3 covers offsets 6, 7 and 8.
            if (this_record && offset >= f.field.offset && offset < f.field.offset + f.field.width)
                return f.name;
        }
    return "byte " + std::to_string(offset + 1);
}

}  // namespace orv
