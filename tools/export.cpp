// orvfile export FILE --csv: any of the suite's files as CSV, one column per
// named field, for the practice's accountant or a spreadsheet. Amounts are
// signed decimals, dates ISO dates with the century the annual statement
// gives them; a field that is not what its layout says is shown as it is.
#include <ctime>
#include <filesystem>
#include <iostream>

#include "records/amount.h"
#include "records/edits.h"
#include "records/layouts.h"
#include "tools/commands.h"
#include "tools/csv.h"
#include "tools/data_file.h"

namespace orv::tools {
namespace {

enum class Shown { Text, Amount, Date };

struct ExportField {
    const char* name;
    Field field;
    Shown shown = Shown::Text;
    size_t record = 0;  // which record of STATIC.DAT
};

// The patient columns are those import-patients takes, so an export can be
// read back in.
const std::vector<ExportField> kPatient = {
    {"chart_number", patient::chart_number},
    {"last_name", patient::last_name},
    {"first_name", patient::first_name},
    {"middle_initial", patient::middle_initial},
    {"address_line_1", patient::address_line_1},
    {"address_line_2", patient::address_line_2},
    {"birth_date", patient::birth_date, Shown::Date},
    {"account_number", patient::account_number},
    {"responsible_chart", patient::responsible_chart},
};
const std::vector<ExportField> kPatchart = {{"chart_number", patchart::chart_number},
                                            {"record_number", patchart::record_number}};
const std::vector<ExportField> kPatname = {{"name_key_last", patname::name_key_last},
                                           {"name_key_initial", patname::name_key_initial},
                                           {"name_key_sequence", patname::name_key_sequence},
                                           {"record_number", patname::record_number}};
const std::vector<ExportField> kProcedure = {
    {"procedure_code", procedure::procedure_code},
    {"description_1", procedure::description_1},
    {"description_2", procedure::description_2},
    {"standard_fee", procedure::standard_fee, Shown::Amount},
};
const std::vector<ExportField> kStatic = {
    {"heading_line_1", practice::heading_line_1, Shown::Text, 0},
    {"heading_line_2", practice::heading_line_2, Shown::Text, 0},
    {"heading_line_3", practice::heading_line_3, Shown::Text, 0},
    {"phone_area_code", practice::phone_area_code, Shown::Text, 1},
    {"phone_exchange", practice::phone_exchange, Shown::Text, 1},
    {"phone_number", practice::phone_number, Shown::Text, 1},
    {"posting_switch", practice::posting_switch, Shown::Text, 1},
};
const std::vector<ExportField> kQueue = {
    {"account_chart", transaction::account_chart},
    {"transaction_date", transaction::transaction_date, Shown::Date},
    {"transaction_type", transaction::transaction_type},
    {"patient_chart", transaction::patient_chart},
    {"procedure_code", transaction::procedure_code},
    {"amount", transaction::amount, Shown::Amount},
    {"insurance_flag", transaction::insurance_flag},
};
const std::vector<ExportField> kHistory = {
    {"account_chart", history::account_chart},
    {"transaction_date", history::transaction_date, Shown::Date},
    {"transaction_type", history::transaction_type},
    {"entry_sequence", history::entry_sequence},
    {"patient_chart", history::patient_chart},
    {"procedure_code", history::procedure_code},
    {"amount", history::amount, Shown::Amount},
    {"insurance_flag", history::insurance_flag},
};

const std::vector<ExportField>* fields_of(const std::string& name) {
    if (name == "PATIENT.DAT") return &kPatient;
    if (name == "PATCHART.DAT") return &kPatchart;
    if (name == "PATNAME.DAT") return &kPatname;
    if (name == "PROCEDUR.DAT") return &kProcedure;
    if (name == "STATIC.DAT") return &kStatic;
    if (name == "ARTRANS.DAT") return &kQueue;
    if (name.size() == 12 && name.rfind("HISTRY", 0) == 0) return &kHistory;
    return nullptr;
}

std::string without_trailing_blanks(std::string_view s) {
    size_t end = s.find_last_not_of(' ');
    return end == std::string_view::npos ? "" : std::string(s.substr(0, end + 1));
}

std::string shown(const ExportField& f, std::string_view raw, int year_now) {
    if (f.shown == Shown::Amount) {
        auto cents = decode_signed(raw);
        if (cents) return format_decimal_amount(*cents);
    }
    if (f.shown == Shown::Date && is_calendar_date(raw, year_now)) {
        int full = full_year_of((raw[0] - '0') * 10 + (raw[1] - '0'), year_now);
        return std::to_string(full) + "-" + std::string(raw.substr(2, 2)) + "-" +
               std::string(raw.substr(4, 2));
    }
    return without_trailing_blanks(raw);
}

}  // namespace

bool export_csv(const std::string& path, std::string& csv, std::string& error) {
    std::string name = std::filesystem::path(path).filename().string();
    const std::vector<ExportField>* fields = fields_of(name);
    FileKind kind;
    if (!fields || !resolve_kind(path, "", "", "", kind, error)) {
        error = path +
                ": export knows the suite's files only (PATIENT.DAT, PATCHART.DAT, PATNAME.DAT, "
                "PROCEDUR.DAT, STATIC.DAT, ARTRANS.DAT, HISTRYyy.DAT)";
        return false;
    }
    std::vector<Record> records;
    FileStatus st = read_all(path, kind, records);
    if (!st.success()) {
        error = path + ": " + st.describe();
        return false;
    }
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    int year_now = tm.tm_year + 1900;
    csv.clear();
    for (size_t i = 0; i < fields->size(); ++i)
        csv += (i ? "," : "") + std::string((*fields)[i].name);
    csv += "\r\n";
    auto row = [&](auto record_of) {
        for (size_t i = 0; i < fields->size(); ++i) {
            const ExportField& f = (*fields)[i];
            std::string_view rec = record_of(f);
            std::string_view raw =
                rec.size() >= f.field.offset + f.field.width ? f.field.of(rec) : "";
            csv += (i ? "," : "") + csv_field(shown(f, raw, year_now));
        }
        csv += "\r\n";
    };
    if (fields == &kStatic) {
        if (records.size() >= 2)
            row([&](const ExportField& f) -> std::string_view { return records[f.record].data; });
    } else {
        for (const Record& r : records)
            row([&](const ExportField&) -> std::string_view { return r.data; });
    }
    return true;
}

int cmd_export(const Args& args) {
    if (args.size() != 2 || args[1] != "--csv") {
        std::cerr << "usage: orvfile export FILE --csv\n";
        return 2;
    }
    std::string csv, error;
    if (!export_csv(args[0], csv, error)) {
        std::cerr << "orvfile: " << error << "\n";
        return 1;
    }
    std::cout << csv;
    return std::cout.flush().good() ? 0 : 1;
}

}  // namespace orv::tools
