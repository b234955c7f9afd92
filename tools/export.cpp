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
#include "tools/field_names.h"

namespace orv::tools {
namespace {

std::string without_trailing_blanks(std::string_view s) {
    size_t end = s.find_last_not_of(' ');
    return end == std::string_view::npos ? "" : std::string(s.substr(0, end + 1));
}

std::string shown(const NamedField& f, std::string_view raw, int year_now) {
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
    const std::vector<NamedField>* fields = named_fields(name);
    FileKind kind;
    if (!fields || !resolve_kind(path, "", "", "", kind, error)) {
        error = path +
                ": export knows the suite's files only (PATIENT.DAT, PATCHART.DAT, PATNAME.DAT, "
                "PROCEDUR.DAT, STATIC.DAT, ARTRANS.DAT, HISTRYyy.DAT)";
        return false;
    }
    std::vector<Record> records;
    FileRef ref = file_ref(data_engine(), path);
    records.clear();
    FileStatus st = for_each_record(*ref.engine, ref.name, kind,
                                    [&](const Record& r) { records.push_back(r); });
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
            const NamedField& f = (*fields)[i];
            std::string_view rec = record_of(f);
            std::string_view raw =
                rec.size() >= f.field.offset + f.field.width ? f.field.of(rec) : "";
            csv += (i ? "," : "") + csv_field(shown(f, raw, year_now));
        }
        csv += "\r\n";
    };
    if (name == "STATIC.DAT") {
        if (records.size() >= 2)
            row([&](const NamedField& f) -> std::string_view { return records[f.record].data; });
    } else {
        for (const Record& r : records)
            row([&](const NamedField&) -> std::string_view { return r.data; });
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
    std::cout << csv;  // main checks that it got there
    return 0;
}

}  // namespace orv::tools
