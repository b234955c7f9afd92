#include "tools/import.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "records/amount.h"
#include "records/edits.h"
#include "records/layouts.h"
#include "runtime/posix_io.h"
#include "tools/csv.h"
#include "tools/data_file.h"

namespace orv::tools {
namespace {

namespace fs = std::filesystem;

struct Column {
    const char* name;
    size_t width;  // as written in the CSV: a birth date may be an ISO date
    bool required;
};

const Column kPatientColumns[] = {
    {"chart_number", 6, true},    {"last_name", 20, true},       {"first_name", 12, true},
    {"middle_initial", 1, false}, {"address_line_1", 30, false}, {"address_line_2", 30, false},
    {"birth_date", 10, false},    {"account_number", 6, false},  {"responsible_chart", 6, false},
};

// In the order of kPatientColumns.
enum PatientColumn : size_t {
    kChart,
    kLast,
    kFirst,
    kMiddle,
    kAddress1,
    kAddress2,
    kBirth,
    kAccount,
    kResponsible
};

const Column kProcedureColumns[] = {
    {"procedure_code", 5, true},
    {"description_1", 24, true},
    {"description_2", 24, false},
    {"standard_fee", 8, true},
};

std::string trimmed(std::string_view s) {
    size_t a = s.find_first_not_of(' ');
    if (a == std::string_view::npos) return "";
    size_t b = s.find_last_not_of(' ');
    return std::string(s.substr(a, b - a + 1));
}

int this_year() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm.tm_year + 1900;
}

// A CSV's rows as values by column name, checked against the columns a
// file takes.
class Table {
  public:
    template <size_t N>
    Table(const std::string& csv_name, const Column (&columns)[N])
        : csv_name_(csv_name), columns_(columns, columns + N) {}

    bool read(std::string_view text) {
        std::string err;
        if (!parse_csv(text, rows_, err)) return fail(err);
        if (rows_.empty())
            return fail("the file is empty; it needs a header row naming the columns");
        const CsvRow& header = rows_.front();
        for (size_t i = 0; i < header.fields.size(); ++i) {
            std::string name = trimmed(header.fields[i]);
            const Column* c = find(name);
            if (!c)
                return fail("line 1: unknown column '" + name + "'; the columns are " + names());
            if (index_.count(name)) return fail("line 1: column '" + name + "' is named twice");
            index_[name] = i;
        }
        for (const Column& c : columns_) {
            auto it = index_.find(c.name);
            position_.push_back(it == index_.end() ? -1 : static_cast<int>(it->second));
        }
        for (const Column& c : columns_)
            if (c.required && !index_.count(c.name))
                return fail("line 1: the required column '" + std::string(c.name) + "' is missing");
        for (size_t r = 1; r < rows_.size(); ++r)
            if (rows_[r].fields.size() != header.fields.size())
                return fail("line " + std::to_string(rows_[r].line) + ": has " +
                            std::to_string(rows_[r].fields.size()) + " fields, the header " +
                            std::to_string(header.fields.size()));
        return true;
    }

    size_t data_rows() const { return rows_.size() - 1; }
    size_t line(size_t row) const { return rows_[row + 1].line; }

    // The value with blanks trimmed, checked for plain ASCII and its width;
    // "" for a column the file leaves out.
    // Every column's value of a row, in the order of the file's columns;
    // false (with the refusal) when one is not acceptable.
    bool values(size_t row, std::vector<std::string>& out) {
        out.resize(columns_.size());
        for (size_t c = 0; c < columns_.size(); ++c) {
            auto v = text(row, c);
            if (!v) return false;
            out[c] = std::move(*v);
        }
        return true;
    }

    std::optional<std::string> text(size_t row, size_t column) {
        if (position_[column] < 0) return std::string();
        const Column* col = &columns_[column];
        std::string v = trimmed(rows_[row + 1].fields[static_cast<size_t>(position_[column])]);
        for (unsigned char c : v)
            if (c < 32 || c > 126) {
                refuse(row, col->name,
                       c >= 128 ? "holds a character outside plain ASCII; the files hold "
                                  "ASCII only (write it without accents)"
                                : "holds a control character");
                return std::nullopt;
            }
        if (v.size() > col->width) {
            refuse(row, col->name,
                   "'" + v + "' is " + std::to_string(v.size()) + " characters, the field holds " +
                       std::to_string(col->width));
            return std::nullopt;
        }
        if (col->required && v.empty()) {
            refuse(row, col->name, "is required");
            return std::nullopt;
        }
        return v;
    }

    bool refuse(size_t row, const std::string& column, const std::string& what) {
        return fail("line " + std::to_string(line(row)) + ": " + column + ": " + what);
    }
    bool fail(const std::string& what) {
        error_ = csv_name_ + ": " + what;
        return false;
    }
    const std::string& error() const { return error_; }

  private:
    const Column* find(const std::string& name) const {
        for (const Column& c : columns_)
            if (name == c.name) return &c;
        return nullptr;
    }
    std::string names() const {
        std::string s;
        for (const Column& c : columns_) s += (s.empty() ? "" : ", ") + std::string(c.name);
        return s;
    }

    std::string csv_name_;
    std::vector<Column> columns_;
    std::vector<CsvRow> rows_;
    std::map<std::string, size_t> index_;
    std::vector<int> position_;  // each column's field in the file, -1 when left out
    std::string error_;
};

struct StagedFile {
    std::string path;
    FileKind kind;
    std::vector<Record> records;  // the whole file as it is to be
};

// Builds every file complete beside its old one, under a name of its own,
// then puts them all in place; a failure while building leaves every old
// file as it was.
FileStatus write_together(std::vector<StagedFile>& files) {
    FileStatus st;
    std::vector<std::string> built;
    for (StagedFile& f : files) {
        std::string name;
        auto store = open_replacement_store(f.path, f.kind.layout, name, st);
        if (!store) break;
        built.push_back(name);
        for (size_t i = 0; st.success() && i < f.records.size(); ++i)
            st = store->insert(f.records[i].key, f.records[i].data);
        if (st.success()) st = store->commit_unit();
        if (!st.success()) break;
    }
    if (st.success())
        for (size_t i = 0; i < files.size() && st.success(); ++i)
            st = io::rename_file(built[i], files[i].path);
    for (const std::string& name : built) ::unlink(name.c_str());
    if (st.success() && !files.empty()) st = io::sync_dir_of(files.front().path);
    return st;
}

bool kind_of(const std::string& path, FileKind& kind, std::string& error) {
    return resolve_kind(path, "", "", "", kind, error);
}

// The records already in a file; none when the file is missing.
bool existing(const std::string& path, const FileKind& kind, std::vector<Record>& out,
              std::string& error) {
    out.clear();
    if (!fs::exists(path)) return true;
    FileStatus st = read_all(path, kind, out);
    if (!st.success()) {
        error = path + ": " + st.describe();
        return false;
    }
    return true;
}

}  // namespace

ImportOutcome import_patients(const std::string& dir, const std::string& csv_name,
                              std::string_view csv_text, bool append) {
    ImportOutcome out;
    Table table(csv_name, kPatientColumns);
    if (!table.read(csv_text)) return {0, table.error()};
    std::string master_path = (fs::path(dir) / "PATIENT.DAT").string();
    std::string chart_path = (fs::path(dir) / "PATCHART.DAT").string();
    std::string name_path = (fs::path(dir) / "PATNAME.DAT").string();
    StagedFile master{master_path, {}, {}}, charts{chart_path, {}, {}}, names{name_path, {}, {}};
    for (StagedFile* f : {&master, &charts, &names})
        if (!kind_of(f->path, f->kind, out.error) ||
            !existing(f->path, f->kind, f->records, out.error))
            return out;
    if (!append && !master.records.empty()) {
        out.error = master_path + " already holds " + std::to_string(master.records.size()) +
                    " patients; add with --append, or move the patient files away to start again";
        return out;
    }
    if (!append) charts.records.clear(), names.records.clear();

    std::unordered_set<std::string> on_file;
    for (const Record& r : charts.records) on_file.insert(r.key);
    long next_slot = 1;
    for (const Record& r : master.records)
        next_slot = std::max(next_slot, RelativeFile::slot_of(r.key).value_or(0) + 1);
    std::unordered_map<std::string, int> last_sequence;  // name key without sequence -> highest
    for (const Record& r : names.records) {
        std::string seq(patname::name_key_sequence.of(r.data));
        int n = all_digits(seq) ? std::stoi(seq) : 0;
        int& last = last_sequence[r.key.substr(0, 11)];
        last = std::max(last, n);
    }

    // Charts first, so that a responsible party may come after the patient.
    std::unordered_set<std::string> importing;
    for (size_t row = 0; row < table.data_rows(); ++row) {
        auto chart = table.text(row, kChart);
        if (!chart) return {0, table.error()};
        if (!all_digits(*chart) || chart->size() != 6 || *chart == "000000" || *chart == "999999") {
            table.refuse(row, "chart_number",
                         "'" + *chart + "' is not 6 digits from 000001 to 999998");
            return {0, table.error()};
        }
        if (on_file.count(*chart) || !importing.insert(*chart).second) {
            table.refuse(
                row, "chart_number",
                *chart + " is already " + (on_file.count(*chart) ? "on file" : "in this file"));
            return {0, table.error()};
        }
    }
    int year = this_year();
    std::vector<std::string> v;
    for (size_t row = 0; row < table.data_rows(); ++row) {
        if (!table.values(row, v)) return {0, table.error()};
        std::string& birth = v[kBirth];
        // An ISO date, as export writes it, is taken too.
        if (birth.size() == 10 && birth[4] == '-' && birth[7] == '-' &&
            all_digits(birth.substr(0, 4)) && all_digits(birth.substr(5, 2)) &&
            all_digits(birth.substr(8, 2)))
            birth = birth.substr(2, 2) + birth.substr(5, 2) + birth.substr(8, 2);
        for (size_t digits6 : {kBirth, kAccount, kResponsible}) {
            std::string& d = v[digits6];
            if (d.empty()) d = "000000";
            if (d.size() != 6 || !all_digits(d)) {
                table.refuse(row, kPatientColumns[digits6].name, "'" + d + "' is not 6 digits");
                return {0, table.error()};
            }
        }
        if (v[kBirth] != "000000" && !is_calendar_date(v[kBirth], year)) {
            table.refuse(row, "birth_date", "'" + v[kBirth] + "' is not a date (YYMMDD)");
            return {0, table.error()};
        }
        const std::string& resp = v[kResponsible];
        if (resp != "000000" && !on_file.count(resp) && !importing.count(resp)) {
            table.refuse(row, "responsible_chart", resp + " is neither on file nor in this file");
            return {0, table.error()};
        }
        std::optional<std::string> slot = RelativeFile::slot_key(next_slot++);
        if (!slot) {
            table.refuse(row, "chart_number", "PATIENT.DAT is full (99999 slots)");
            return {0, table.error()};
        }
        std::string rec(patient::kLength, ' ');
        patient::last_name.put(rec, v[kLast]);
        patient::first_name.put(rec, v[kFirst]);
        patient::middle_initial.put(rec, v[kMiddle]);
        patient::address_line_1.put(rec, v[kAddress1]);
        patient::address_line_2.put(rec, v[kAddress2]);
        patient::age.put(rec, "00");
        patient::chart_number.put(rec, v[kChart]);
        patient::birth_date.put(rec, v[kBirth]);
        patient::account_number.put(rec, v[kAccount]);
        patient::responsible_chart.put(rec, resp);
        master.records.push_back({*slot, rec});
        charts.records.push_back({v[kChart], v[kChart] + *slot});
        std::string key = name_key_of(v[kLast], v[kFirst]);
        int seq = ++last_sequence[key];
        if (seq > 99) {
            table.refuse(row, "last_name",
                         "more than 99 patients share the name key '" + key + "'");
            return {0, table.error()};
        }
        std::string seq2 = {static_cast<char>('0' + seq / 10), static_cast<char>('0' + seq % 10)};
        names.records.push_back({key + seq2, key + seq2 + *slot});
        ++out.imported;
    }
    // In key order, as the files keep them: the writes go in at the end.
    auto by_key = [](const Record& a, const Record& b) { return a.key < b.key; };
    std::sort(charts.records.begin(), charts.records.end(), by_key);
    std::sort(names.records.begin(), names.records.end(), by_key);
    std::vector<StagedFile> files{std::move(master), std::move(charts), std::move(names)};
    FileStatus st = write_together(files);
    if (!st.success()) return {0, st.describe() + "; nothing was written"};
    return out;
}

ImportOutcome import_procedures(const std::string& dir, const std::string& csv_name,
                                std::string_view csv_text, bool append) {
    ImportOutcome out;
    Table table(csv_name, kProcedureColumns);
    if (!table.read(csv_text)) return {0, table.error()};
    StagedFile procs{(fs::path(dir) / "PROCEDUR.DAT").string(), {}, {}};
    if (!kind_of(procs.path, procs.kind, out.error) ||
        !existing(procs.path, procs.kind, procs.records, out.error))
        return out;
    if (!append && !procs.records.empty()) {
        out.error = procs.path + " already holds " + std::to_string(procs.records.size()) +
                    " procedures; add with --append, or move the file away to start again";
        return out;
    }
    std::set<std::string> codes;
    for (const Record& r : procs.records) codes.insert(r.key);
    std::vector<std::string> v;
    for (size_t row = 0; row < table.data_rows(); ++row) {
        if (!table.values(row, v)) return {0, table.error()};
        const std::string& code = v[0];
        bool code_ok = code.size() == 5;
        for (char c : code) code_ok = code_ok && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'));
        if (!code_ok) {
            table.refuse(row, "procedure_code",
                         "'" + code + "' is not 5 digits or capital letters");
            return {0, table.error()};
        }
        if (!codes.insert(code).second) {
            table.refuse(row, "procedure_code", code + " is already on file or in this file");
            return {0, table.error()};
        }
        std::optional<int64_t> fee = parse_decimal_amount(v[3]);
        if (!fee || *fee < 0 || *fee > 999999) {
            table.refuse(row, "standard_fee", "'" + v[3] + "' is not a fee from 0.00 to 9999.99");
            return {0, table.error()};
        }
        std::string rec(procedure::kLength, ' ');
        procedure::procedure_code.put(rec, code);
        procedure::description_1.put(rec, v[1]);
        procedure::description_2.put(rec, v[2]);
        procedure::standard_fee.put(rec, encode_signed(*fee, 6));
        procs.records.push_back({code, rec});
        ++out.imported;
    }
    std::sort(procs.records.begin(), procs.records.end(),
              [](const Record& a, const Record& b) { return a.key < b.key; });
    std::vector<StagedFile> files{std::move(procs)};
    FileStatus st = write_together(files);
    if (!st.success()) return {0, st.describe() + "; nothing was written"};
    return out;
}

}  // namespace orv::tools
