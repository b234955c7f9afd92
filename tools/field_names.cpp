/*
 * Keeps one table of columns per data file and answers two questions from them: which fields a
 * file has, and which field a byte offset falls in. A table's order is the order of export's CSV
 * columns, and for the patient and procedure files import also picks out its values by position.
 * Moving an entry therefore changes both sides.
 */
#include "tools/field_names.h"

namespace orv::tools {
namespace {

// The patient columns are those import-patients takes, so an export can be
// read back in.
const std::vector<NamedField> kPatient = {
    {"chart_number", patient::chart_number},
    {"last_name", patient::last_name},
    {"first_name", patient::first_name},
    {"middle_initial", patient::middle_initial},
    {"address_line_1", patient::address_line_1},
    {"address_line_2", patient::address_line_2},
    {"birth_date", patient::birth_date, Shown::DigitsYymmdd},
    {"account_number", patient::account_number},
    {"responsible_chart", patient::responsible_chart},
};
const std::vector<NamedField> kPatchart = {{"chart_number", patchart::chart_number},
                                           {"record_number", patchart::record_number}};
// Import writes such a record as an 11-character name key, a two-digit sequence that tells apart
// patients sharing that key, and the patient's slot in PATIENT.DAT.
const std::vector<NamedField> kPatname = {{"name_key_last", patname::name_key_last},
                                          {"name_key_initial", patname::name_key_initial},
                                          {"name_key_sequence", patname::name_key_sequence},
                                          {"record_number", patname::record_number}};
// Import's row check reads these as values 0 to 3, so the order must hold.
const std::vector<NamedField> kProcedure = {
    {"procedure_code", procedure::procedure_code},
    {"description_1", procedure::description_1},
    {"description_2", procedure::description_2},
    {"standard_fee", procedure::standard_fee, Shown::Amount},
};
// The last number is the record the field lies in. Export makes one row from records 0 and 1 and
// checks only that two exist, so a higher number here would read past them.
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
// The accountant's export writes its values by hand in this order under a header built from this
// table, so change both together.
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

}  // namespace

const std::vector<NamedField>* named_fields(const std::string& name) {
    if (name == "PATIENT.DAT") return &kPatient;
    if (name == "PATCHART.DAT") return &kPatchart;
    if (name == "PATNAME.DAT") return &kPatname;
    if (name == "PROCEDUR.DAT") return &kProcedure;
    if (name == "STATIC.DAT") return &kStatic;
    if (name == "ARTRANS.DAT") return &kQueue;
    // HISTRY, a two-character year and .DAT make 12 characters; only the length and the prefix are
    // checked.
    if (name.size() == 12 && name.rfind("HISTRY", 0) == 0) return &kHistory;
    return nullptr;
}

std::string field_at(const std::string& file_name, size_t record_index, size_t offset) {
    if (const auto* fields = named_fields(file_name))
        for (const NamedField& f : *fields) {
            // Offsets restart in each record of STATIC.DAT, so there the record must match too;
            // elsewhere record_index is ignored.
            bool this_record = file_name != "STATIC.DAT" || f.record == record_index;
            if (this_record && offset >= f.field.offset && offset < f.field.offset + f.field.width)
                return f.name;
        }
    // Counted from 1: offset 0 gives "byte 1".
    return "byte " + std::to_string(offset + 1);
}

}  // namespace orv::tools
