// orvfile export FILE --csv: any of the suite's files as CSV, one column per
// named field, for a spreadsheet; a history file as its entries in words,
// for the practice's accountant. Amounts are signed decimals, transaction
// dates ISO dates with the century the annual statement gives them; a
// birth date, which has no century in the record, is shown as held, and a
// field that is not what its layout says is shown as it is.
#include <ctime>
#include <filesystem>
#include <iostream>
#include <ostream>

#include "records/amount.h"
#include "records/data_files.h"
#include "records/edits.h"
#include "records/layouts.h"
#include "tools/commands.h"
#include "tools/csv.h"
#include "tools/data_file.h"

namespace orv::tools {
namespace {

std::string without_trailing_blanks(std::string_view s) {
    size_t end = s.find_last_not_of(' ');
    return end == std::string_view::npos ? "" : std::string(s.substr(0, end + 1));
}

std::string iso_date(std::string_view yymmdd, int year_now) {
    if (!is_calendar_date(yymmdd, year_now)) return without_trailing_blanks(yymmdd);
    int full = full_year_of((yymmdd[0] - '0') * 10 + (yymmdd[1] - '0'), year_now);
    return std::to_string(full) + "-" + std::string(yymmdd.substr(2, 2)) + "-" +
           std::string(yymmdd.substr(4, 2));
}

std::string amount_text(std::string_view field) {
    auto cents = decode_signed(field);
    return cents ? format_decimal_amount(*cents) : without_trailing_blanks(field);
}

std::string shown(const NamedField& f, std::string_view raw, int year_now) {
    if (f.shown == Shown::Amount) return amount_text(raw);
    if (f.shown == Shown::Date) return iso_date(raw, year_now);
    return without_trailing_blanks(raw);
}

const char* type_word(std::string_view type) {
    if (type == "1") return "charge";
    if (type == "2") return "payment";
    if (type == "3") return "adjustment";
    return "other";
}

// One history record as the annual statement counts it, in the history
// file's columns; nothing for the accounts' header and trailer records.
void accountant_row(const std::string& h, int year_now, std::string& line) {
    if (h.size() < history::kLength) return;
    std::string_view account = history::account_chart.of(h);
    std::string_view date = history::transaction_date.of(h);
    if (is_control_entry(account, date)) return;
    std::string_view flag = history::insurance_flag.of(h);
    line += csv_field(without_trailing_blanks(account)) + "," + iso_date(date, year_now) + "," +
            type_word(history::transaction_type.of(h)) + "," +
            csv_field(without_trailing_blanks(history::entry_sequence.of(h))) + "," +
            csv_field(without_trailing_blanks(history::patient_chart.of(h))) + "," +
            csv_field(without_trailing_blanks(history::procedure_code.of(h))) + "," +
            csv_field(amount_text(history::amount.of(h))) + "," +
            (flag == "Y" || flag == "1" ? "insurance" : "personal") + "\r\n";
}

}  // namespace

int current_year() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm.tm_year + 1900;
}

bool export_csv(const std::string& path, std::ostream& out, std::string& error, ExportForm form,
                int year_now) {
    std::string name = std::filesystem::path(path).filename().string();
    const std::vector<NamedField>* fields = named_fields(name);
    FileKind kind;
    if (!fields || !resolve_kind(path, "", "", "", kind, error)) {
        error = path +
                ": export knows the suite's files only (PATIENT.DAT, PATCHART.DAT, PATNAME.DAT, "
                "PROCEDUR.DAT, STATIC.DAT, ARTRANS.DAT, HISTRYyy.DAT)";
        return false;
    }
    bool accountant = form == ExportForm::Accountant && name.rfind("HISTRY", 0) == 0;
    // The accountant's form keeps the columns, in words.
    std::string header;
    for (size_t i = 0; i < fields->size(); ++i)
        header += (i ? "," : "") + column_name((*fields)[i]);
    header += "\r\n";
    // The header goes out with the first record, so that a file that cannot
    // be read gives no CSV at all.
    bool started = false;
    std::string line;
    auto put = [&] {
        if (!started) out << header;
        started = true;
        out << line;
        line.clear();
    };
    auto field_row = [&](auto record_of) {
        for (size_t i = 0; i < fields->size(); ++i) {
            const NamedField& f = (*fields)[i];
            std::string_view rec = record_of(f);
            std::string_view raw =
                rec.size() >= f.field.offset + f.field.width ? f.field.of(rec) : "";
            line += (i ? "," : "") + csv_field(shown(f, raw, year_now));
        }
        line += "\r\n";
    };
    FileStatus st;
    FileRef ref = file_ref(data_engine(), path);
    if (name == "STATIC.DAT") {
        // One row from the first two records.
        std::vector<Record> records;
        st = for_each_record(*ref.engine, ref.name, kind,
                             [&](const Record& r) { records.push_back(r); });
        if (st.success() && records.size() >= 2)
            field_row(
                [&](const NamedField& f) -> std::string_view { return records[f.record].data; });
        if (st.success()) put();
    } else {
        // Record by record: a year of history is never held whole.
        st = for_each_record(*ref.engine, ref.name, kind, [&](const Record& r) {
            if (accountant)
                accountant_row(r.data, year_now, line);
            else
                field_row([&](const NamedField&) -> std::string_view { return r.data; });
            put();
        });
        if (st.success() && !started) put();
    }
    if (!st.success()) {
        error = path + ": " + st.describe();
        return false;
    }
    return true;
}

int cmd_export(const Args& args) {
    bool csv_asked = false, raw = false, wrong_call = false;
    std::string file;
    for (const std::string& a : args) {
        if (a == "--csv")
            csv_asked = true;
        else if (a == "--raw")
            raw = true;
        else if (!a.empty() && a[0] != '-' && file.empty())
            file = a;
        else
            wrong_call = true;
    }
    if (wrong_call || file.empty() || !(csv_asked || raw)) {
        std::cerr << "usage: orvfile export FILE --csv [--raw]\n";
        return 2;
    }
    std::string error;
    if (!export_csv(file, std::cout, error, raw ? ExportForm::Fields : ExportForm::Accountant,
                    current_year())) {
        std::cerr << "orvfile: " << error << "\n";
        return 1;
    }
    return 0;  // main checks that it got there
}

}  // namespace orv::tools
