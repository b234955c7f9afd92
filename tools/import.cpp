// The importers read the CSV twice. The first pass checks every row and
// gathers every refusal, keeping only what the checks across rows need (a
// bit per chart number, a count per name key); the second builds the files
// beside the old ones, the patient records row by row and then the two
// indexes from their short records in key order, and only when all of them
// are built are they put in place. So a full practice is imported in a few
// MiB more than the CSV itself and the page caches, and a refused file
// leaves every old file as it was.
#include "tools/import.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "records/account_holder.h"
#include "records/amount.h"
#include "records/data_files.h"
#include "records/edits.h"
#include "records/layouts.h"
#include "runtime/storage/engines.h"
#include "runtime/storage/keyed_file.h"
#include "runtime/storage/posix_io.h"
#include "tools/csv.h"
#include "tools/data_file.h"

namespace orv::tools {
namespace {

namespace fs = std::filesystem;

// A column of an import, as the data-file table names the field.
struct Column {
    std::string name;
    size_t width;  // as written in the CSV; 0: the column's own rule checks it
    bool required;
    std::string also;  // the name export writes it under, when another
};

// The longest amount a CSV may hold: "-99,999.99".
constexpr size_t kTypedAmountWidth = 10;

// The columns an import takes, in the order of the file's fields. A text
// field's column holds as many characters as the field; an amount is typed
// (and checked) as the walkout's amount field takes it; a date has forms
// of its own.
std::vector<Column> import_columns(const char* file_name) {
    std::vector<Column> columns;
    for (const NamedField& f : *named_fields(file_name)) {
        if (f.imported == Imported::No) continue;
        size_t width = f.shown == Shown::Text     ? f.field.width
                       : f.shown == Shown::Amount ? kTypedAmountWidth
                                                  : 0;
        std::string exported = column_name(f);
        columns.push_back(Column{f.name, width, f.imported == Imported::Required,
                                 exported != f.name ? exported : ""});
    }
    return columns;
}

// In the order of the patient file's columns.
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

constexpr size_t kCharts = 1000000;  // six digits

std::string trimmed(std::string_view s) {
    size_t a = s.find_first_not_of(' ');
    if (a == std::string_view::npos) return "";
    size_t b = s.find_last_not_of(' ');
    return std::string(s.substr(a, b - a + 1));
}

// A refused field as the report quotes it: at most 80 characters of it
// (a field of megabytes would bury every other refusal), its length said
// when it is cut, and a character that is not printable ASCII as "?", so
// that what was typed cannot drive the terminal.
std::string in_quotes(const std::string& typed) {
    constexpr size_t kShown = 80;
    std::string shown;
    for (size_t i = 0; i < typed.size() && i < kShown; ++i)
        shown +=
            static_cast<unsigned char>(typed[i]) < 32 || static_cast<unsigned char>(typed[i]) > 126
                ? '?'
                : typed[i];
    if (typed.size() <= kShown) return "'" + shown + "'";
    return "'" + shown + "...' (" + std::to_string(typed.size()) + " characters)";
}

// The refusals of one CSV file in line order: the first rows in full, the
// rest counted.
class Refusals {
  public:
    explicit Refusals(std::string csv_name) : csv_name_(std::move(csv_name)) {}

    // A fault of the file as a whole: its header, its quoting.
    void file(const std::string& what) { add(what); }
    // Every fault of one row, on one line.
    void row(size_t line, const std::vector<std::string>& faults) {
        if (faults.empty()) return;
        std::string s = "line " + std::to_string(line) + ": ";
        for (size_t i = 0; i < faults.size(); ++i) s += (i ? "; " : "") + faults[i];
        ++rows_;
        add(s);
    }
    bool any() const { return shown_ + hidden_ > 0; }
    size_t rows() const { return rows_; }
    std::string text() const {
        if (!hidden_) return text_;
        return text_ + "\n" + csv_name_ + ": and " + std::to_string(hidden_) + " more refused rows";
    }

  private:
    void add(const std::string& what) {
        if (shown_ >= kShownRefusedRows) {
            ++hidden_;
            return;
        }
        text_ += (text_.empty() ? "" : "\n") + csv_name_ + ": " + what;
        ++shown_;
    }

    std::string csv_name_;
    std::string text_;
    size_t shown_ = 0, hidden_ = 0, rows_ = 0;
};

using Faults = std::vector<std::string>;
using Values = std::vector<std::optional<std::string>>;

// Which field of a row holds each column a file takes, from the header row.
class Header {
  public:
    explicit Header(std::vector<Column> columns) : columns_(std::move(columns)) {}
    const std::string& name(size_t column) const { return columns_[column].name; }

    // False (with every fault of the header) when the rows cannot be read.
    bool read(const CsvRow& header, Refusals& refusals) {
        bool ok = true;
        position_.assign(columns_.size(), -1);
        fields_ = header.fields.size();
        for (size_t i = 0; i < header.fields.size(); ++i) {
            std::string name = trimmed(header.fields[i]);
            int c = find(name);
            if (c < 0) {
                refusals.file("line 1: unknown column '" + name + "'; the columns are " + names());
                ok = false;
            } else if (position_[static_cast<size_t>(c)] >= 0) {
                refusals.file("line 1: column '" + name + "' is named twice");
                ok = false;
            } else {
                position_[static_cast<size_t>(c)] = static_cast<int>(i);
            }
        }
        for (size_t c = 0; c < columns_.size(); ++c)
            if (columns_[c].required && position_[c] < 0) {
                refusals.file("line 1: the required column '" + columns_[c].name + "' is missing");
                ok = false;
            }
        return ok;
    }

    // Every column's value of a row, blanks trimmed, checked for plain
    // ASCII, its width and presence; a refused value is left empty (with
    // its fault added), a column the file leaves out is "". False when the
    // row cannot be read at all.
    bool values(const CsvRow& row, Values& out, Faults& faults) const {
        if (row.fields.size() != fields_) {
            faults.push_back("has " + std::to_string(row.fields.size()) + " fields, the header " +
                             std::to_string(fields_));
            return false;
        }
        out.assign(columns_.size(), std::string());
        for (size_t c = 0; c < columns_.size(); ++c) {
            if (position_[c] < 0) continue;
            const Column& col = columns_[c];
            std::string v = trimmed(row.fields[static_cast<size_t>(position_[c])]);
            std::string fault;
            for (unsigned char ch : v)
                if (ch < 32 || ch > 126) {
                    fault = ch >= 128 ? "holds a character outside plain ASCII; the files hold "
                                        "ASCII only (write it without accents)"
                                      : "holds a control character";
                    break;
                }
            if (fault.empty() && col.width && v.size() > col.width)
                fault = in_quotes(v) + " is " + std::to_string(v.size()) +
                        " characters, the field holds " + std::to_string(col.width);
            if (fault.empty() && col.required && v.empty()) fault = "is required";
            if (fault.empty()) {
                out[c] = std::move(v);
            } else {
                faults.push_back(col.name + ": " + fault);
                out[c].reset();
            }
        }
        return true;
    }

  private:
    int find(const std::string& name) const {
        for (size_t c = 0; c < columns_.size(); ++c)
            if (name == columns_[c].name || (!columns_[c].also.empty() && name == columns_[c].also))
                return static_cast<int>(c);
        return -1;
    }
    std::string names() const {
        std::string s;
        for (const Column& c : columns_) s += (s.empty() ? "" : ", ") + c.name;
        return s;
    }

    std::vector<Column> columns_;
    std::vector<int> position_;  // each column's field in the file, -1 when left out
    size_t fields_ = 0;
};

// Reads a CSV's header and then hands over its rows; a malformed row (an
// unclosed quote) ends the reading as a fault of the file.
class CsvRows {
  public:
    CsvRows(std::string_view text, Header& header, Refusals& refusals)
        : reader_(text), refusals_(refusals) {
        CsvRow first;
        std::string err;
        if (!reader_.next(first, err)) {
            refusals_.file(
                err.empty() ? "the file is empty; it needs a header row naming the columns" : err);
            ok_ = false;
        } else {
            ok_ = header.read(first, refusals_);
        }
    }
    bool ok() const { return ok_; }
    bool next(CsvRow& row) {
        if (!ok_) return false;
        std::string err;
        if (reader_.next(row, err)) return true;
        if (!err.empty()) refusals_.file(err);
        ok_ = err.empty();
        return false;
    }

  private:
    CsvReader reader_;
    Refusals& refusals_;
    bool ok_ = true;
};

// A birth date in a form a spreadsheet writes, as the record holds it
// (YYMMDD), with the four-digit year when one was written.
struct BirthDate {
    std::string yymmdd;
    int full_year = 0;
};

std::optional<BirthDate> birth_date_of(const std::string& typed, int year_now) {
    if (typed.empty() || typed == "000000") return BirthDate{"000000", 0};
    if (typed.size() == 6 && all_digits(typed)) {
        if (!is_calendar_date(typed, year_now)) return std::nullopt;
        return BirthDate{typed, 0};
    }
    std::string yyyy, mm, dd;
    if (typed.size() == 10 && typed[4] == '-' && typed[7] == '-') {
        yyyy = typed.substr(0, 4), mm = typed.substr(5, 2), dd = typed.substr(8, 2);
    } else {
        // MM/DD/YYYY, and M/D/YYYY as spreadsheets shorten it.
        size_t a = typed.find('/');
        size_t b = a == std::string::npos ? a : typed.find('/', a + 1);
        if (b == std::string::npos) return std::nullopt;
        mm = typed.substr(0, a), dd = typed.substr(a + 1, b - a - 1), yyyy = typed.substr(b + 1);
        if (mm.size() == 1) mm = "0" + mm;
        if (dd.size() == 1) dd = "0" + dd;
    }
    if (yyyy.size() != 4 || mm.size() != 2 || dd.size() != 2 || !all_digits(yyyy + mm + dd))
        return std::nullopt;
    std::string yymmdd = yyyy.substr(2) + mm + dd;
    int full = std::stoi(yyyy);
    // Checked in its own century: 1900-02-29 is not a date, 2000-02-29 is.
    if (!is_calendar_date(yymmdd, full)) return std::nullopt;
    return BirthDate{yymmdd, full};
}

const char* kDateForms = "use YYMMDD, YYYY-MM-DD or MM/DD/YYYY";

bool is_chart(const std::string& s) {
    return s.size() == 6 && all_digits(s) && !is_control_value(s);
}
// A chart number as a spreadsheet leaves it, 1001 for 001001: 1 to 6
// digits, the leading zeros put back, as the forms hand a number over.
std::optional<std::string> six_digits(const std::string& typed) {
    if (typed.empty() || typed.size() > 6 || !all_digits(typed)) return std::nullopt;
    return std::string(6 - typed.size(), '0') + typed;
}
size_t chart_index(const std::string& chart) {
    return static_cast<size_t>(std::stoul(chart));
}

// One patient row, checked on its own: what it says and what is wrong
// with it. The checks across rows (duplicates, responsible parties, name
// keys) are the caller's.
struct PatientRow {
    Values v;
    BirthDate birth;
};

bool read_patient_row(const Header& header, const CsvRow& row, int year_now, PatientRow& p,
                      Faults& faults) {
    if (!header.values(row, p.v, faults)) return false;
    Values& v = p.v;
    if (v[kChart]) {
        auto chart = six_digits(*v[kChart]);
        if (chart && is_chart(*chart)) {
            v[kChart] = *chart;
        } else {
            faults.push_back("chart_number: " + in_quotes(*v[kChart]) +
                             " is not 1 to 6 digits from 1 to 999998");
            v[kChart].reset();
        }
    }
    if (v[kBirth]) {
        auto birth = birth_date_of(*v[kBirth], year_now);
        if (birth) {
            p.birth = *birth;
        } else {
            faults.push_back("birth_date: " + in_quotes(*v[kBirth]) + " is not a date; " +
                             kDateForms);
            v[kBirth].reset();
        }
    }
    for (size_t digits6 : {kAccount, kResponsible}) {
        if (!v[digits6]) continue;
        // Left empty: none, as 000000 says in the record.
        auto chart = six_digits(v[digits6]->empty() ? "0" : *v[digits6]);
        if (chart) {
            v[digits6] = *chart;
        } else {
            faults.push_back(header.name(digits6) + ": " + in_quotes(*v[digits6]) +
                             " is not 1 to 6 digits");
            v[digits6].reset();
        }
    }
    return true;
}

// A file built whole through the engine (whose old records it may start
// from), in the engine's unit for writing: until the unit commits the old
// file is untouched (a folder builds the new one beside it, with its mode
// and group), and a build given up leaves nothing behind.
class FileBuild {
  public:
    FileBuild(Engine& engine, std::string name) : engine_(engine), name_(std::move(name)) {}
    FileBuild(const FileBuild&) = delete;
    FileBuild& operator=(const FileBuild&) = delete;

    const std::string& name() const { return name_; }
    std::string path() const { return engine_.location(name_); }
    const FileKind& kind() const { return kind_; }

    bool resolve(std::string& error) { return resolve_kind(name_, "", "", "", kind_, error); }

    // Opens the building, with the old file's records when keep_old. They
    // are read first: a database replaces the file in the unit itself.
    FileStatus start(bool keep_old) {
        FileStatus st = FileStatus::ok();
        std::vector<Record> old;
        if (keep_old && engine_.exists(name_))
            st = for_each_record(engine_, name_, kind_, [&](const Record& r) { old.push_back(r); });
        if (!st.success()) return st;
        write_ = engine_.write_keyed(name_, kind_.layout, false, st);
        if (!write_) return st;
        for (size_t i = 0; st.success() && i < old.size(); ++i)
            st = write_->insert(old[i].key, old[i].data);
        return st;
    }
    FileStatus add(std::string_view key, std::string_view record) {
        return write_->insert(key, record);
    }
    FileStatus finish() { return write_->commit(); }

  private:
    Engine& engine_;
    std::string name_;
    FileKind kind_;
    std::unique_ptr<KeyedWrite> write_;
};

// The engine's unit for writing for the builds: what they finish lands
// together at its commit; given up (a failure, a refusal), nothing does.
class BuildUnit {
  public:
    explicit BuildUnit(Engine& engine) : engine_(engine) {}
    ~BuildUnit() {
        if (open_) engine_.rollback_unit();
    }
    FileStatus begin() {
        FileStatus st = engine_.begin_unit(UnitFor::Writing);
        open_ = st.success();
        return st;
    }
    // Finishes every building, then puts them all in place; a failure
    // while building leaves every old file as it was.
    FileStatus put_together(const std::vector<FileBuild*>& builds) {
        FileStatus st = FileStatus::ok();
        for (FileBuild* b : builds)
            if (st.success()) st = b->finish();
        if (!st.success()) return st;
        open_ = false;
        return engine_.commit_unit();
    }

  private:
    Engine& engine_;
    bool open_ = false;
};

// The records of a file, one at a time; none when it is missing.
bool each_existing(Engine& engine, const FileBuild& f,
                   const std::function<void(const Record&)>& each, std::string& error) {
    if (!engine.exists(f.name())) return true;
    FileStatus st = for_each_record(engine, f.name(), f.kind(), each);
    if (!st.success()) error = f.path() + ": " + st.describe();
    return st.success();
}

ImportOutcome refused(const Refusals& refusals, std::string warning = "") {
    ImportOutcome out;
    out.error = refusals.text();
    out.refused_rows = refusals.rows();
    out.warning = std::move(warning);
    return out;
}

ImportOutcome failed(std::string error) {
    ImportOutcome out;
    out.error = std::move(error);
    return out;
}

// The rows a warning names: the first few in full, then how many more.
class NamedRows {
  public:
    // Counts a row; false once enough are named, so that the caller need
    // not put its entry into words.
    bool counts_in() { return ++count_ <= kShownRefusedRows; }
    void add(const std::string& entry) { rows_ += (rows_.empty() ? "" : ", ") + entry; }
    bool empty() const { return count_ == 0; }
    std::string text() const {
        if (count_ <= kShownRefusedRows) return rows_;
        return rows_ + ", and " + std::to_string(count_ - kShownRefusedRows) + " more";
    }

  private:
    size_t count_ = 0;
    std::string rows_;
};

// Birth dates written with four digits whose century the record's two
// cannot keep: said once, all rows named.
class CenturyWarning {
  public:
    CenturyWarning(std::string csv_name, int year_now)
        : csv_name_(std::move(csv_name)), year_now_(year_now) {}
    void check(size_t line, const std::string& typed, const BirthDate& b) {
        if (!b.full_year) return;
        int read_back = full_year_of(b.full_year % 100, year_now_);
        if (read_back == b.full_year) return;
        if (!rows_.counts_in()) return;
        rows_.add("line " + std::to_string(line) + " " + in_quotes(typed) + " as " +
                  std::to_string(read_back));
    }
    std::string text() const {
        if (rows_.empty()) return "";
        return csv_name_ +
               ": birth_date: the patient file keeps the last two digits of a year, read back "
               "as the latest year not after this one that ends in them; these birth dates "
               "will read as another century: " +
               rows_.text();
    }

  private:
    std::string csv_name_;
    int year_now_;
    NamedRows rows_;
};

// Patients billed along a chain of responsible parties (a responsible
// party who has one of their own): said once, all rows named, since the
// programs bill such a patient two steps along and orvfile check will name
// each chain. Each patient's responsible party is kept (on file and in the
// file), four bytes a chart number, in memory that is touched only where a
// patient's chart number is written.
class ChainWarning {
  public:
    explicit ChainWarning(std::string csv_name)
        : csv_name_(std::move(csv_name)),
          is_patient_(kCharts),
          responsible_of_(new int32_t[kCharts]) {}

    void patient(const std::string& chart, const std::string& responsible) {
        is_patient_[chart_index(chart)] = true;
        responsible_of_[chart_index(chart)] = static_cast<int32_t>(std::stol(responsible));
    }

    void check(size_t line, const std::string& chart) {
        std::string master = record_of(chart);
        if (responsible_party_of(master).empty()) return;
        AccountHolder holder =
            find_account_holder(master, [this](const std::string& c, std::string& record) {
                if (!is_patient_[chart_index(c)]) return FileStatus::not_found();
                record = record_of(c);
                return FileStatus::ok();
            });
        if (holder.chain.size() < 3) return;
        if (!rows_.counts_in()) return;
        std::string chain;
        for (const std::string& c : holder.chain) chain += (chain.empty() ? "" : " -> ") + c;
        rows_.add("line " + std::to_string(line) + " " + chain);
    }

    std::string text() const {
        if (rows_.empty()) return "";
        return csv_name_ +
               ": responsible_chart: these patients' responsible parties have responsible "
               "parties of their own; the walkout and the history program bill such a patient "
               "to the second party along the chain, and orvfile check names each chain: " +
               rows_.text();
    }

  private:
    // A master record holding just what the account holder's rule reads.
    std::string record_of(const std::string& chart) const {
        std::string r(patient::kLength, ' ');
        patient::chart_number.put(r, chart);
        size_t i = chart_index(chart);
        char responsible[8];
        std::snprintf(responsible, sizeof responsible, "%06d",
                      is_patient_[i] ? responsible_of_[i] : 0);
        patient::responsible_chart.put(r, responsible);
        return r;
    }

    std::string csv_name_;
    std::vector<bool> is_patient_;               // by chart number
    std::unique_ptr<int32_t[]> responsible_of_;  // by chart number, where is_patient_
    NamedRows rows_;
};

// Both warnings of a patient import, each on a line of its own.
std::string warnings(const CenturyWarning& century, const ChainWarning& chains) {
    std::string c = century.text(), r = chains.text();
    return c.empty() ? r : r.empty() ? c : c + "\n" + r;
}

}  // namespace

ImportOutcome import_patients(const std::string& dir, const std::string& csv_name,
                              std::string_view csv_text, bool append, int year_now) {
    return import_patients(*folder_engine(dir), csv_name, csv_text, append, year_now);
}

namespace {

// A patient import in its passes: what is on file already, a first look at
// the CSV (the charts it brings), every check of every row, and the three
// files built row by row.
class PatientImport {
  public:
    PatientImport(Engine& engine, const std::string& csv_name, std::string_view csv_text,
                  bool append, int year_now)
        : engine_(engine),
          csv_text_(csv_text),
          append_(append),
          year_now_(year_now),
          master_(engine, "PATIENT.DAT"),
          charts_(engine, "PATCHART.DAT"),
          names_(engine, "PATNAME.DAT"),
          chains_(csv_name),
          century_(csv_name, year_now),
          refusals_(csv_name),
          header_(import_columns("PATIENT.DAT")),
          on_file_(kCharts),
          in_file_(kCharts) {}

    ImportOutcome run() {
        std::string error;
        for (FileBuild* f : {&master_, &charts_, &names_})
            if (!f->resolve(error)) return failed(error);
        if (!read_on_file(error)) return failed(error);
        if (!first_look()) return refused(refusals_);
        if (!check_rows()) return refused(refusals_, warnings(century_, chains_));
        ImportOutcome out;
        FileStatus st = write_files(out.imported);
        if (!st.success()) return failed(st.describe());
        out.warning = warnings(century_, chains_);
        return out;
    }

  private:
    // What is on file already: the patients and their slots, the charts,
    // the highest sequence of each name key.
    bool read_on_file(std::string& error) {
        size_t patients_on_file = 0;
        if (!each_existing(
                engine_, master_,
                [&](const Record& r) {
                    ++patients_on_file;
                    std::string chart(patient::chart_number.of(r.data));
                    std::string responsible(patient::responsible_chart.of(r.data));
                    if (is_chart(chart) && all_digits(responsible))
                        chains_.patient(chart, responsible);
                    next_slot_ = std::max(next_slot_, RelativeFile::slot_of(r.key).value_or(0) + 1);
                },
                error))
            return false;
        if (!append_ && patients_on_file) {
            error = master_.path() + " already holds " + std::to_string(patients_on_file) +
                    " patients; add with --append, or move the patient files away to start "
                    "again";
            return false;
        }
        if (!append_) return true;
        return each_existing(
                   engine_, charts_,
                   [&](const Record& r) {
                       if (is_chart(r.key)) on_file_[chart_index(r.key)] = true;
                   },
                   error) &&
               each_existing(
                   engine_, names_,
                   [&](const Record& r) {
                       std::string seq(patname::name_key_sequence.of(r.data));
                       int& last = last_sequence_[r.key.substr(0, 11)];
                       last = std::max(last, all_digits(seq) ? std::stoi(seq) : 0);
                   },
                   error);
    }

    // First look: the chart numbers the file brings, so that a responsible
    // party may come after the patients it answers for.
    bool first_look() {
        CsvRows rows(csv_text_, header_, refusals_);
        CsvRow row;
        PatientRow p;
        Faults ignored;
        while (rows.next(row))
            if (read_patient_row(header_, row, year_now_, p, ignored) && p.v[kChart]) {
                in_file_[chart_index(*p.v[kChart])] = true;
                if (p.v[kResponsible]) chains_.patient(*p.v[kChart], *p.v[kResponsible]);
            }
        return !refusals_.any();
    }

    // Every check of every row; false when any row is refused.
    bool check_rows() {
        size_t rows_total = 0;
        std::vector<bool> seen(kCharts);
        std::unordered_map<std::string, int> sequence = last_sequence_;
        CsvRows rows(csv_text_, header_, refusals_);
        CsvRow row;
        PatientRow p;
        Faults faults;
        while (rows.next(row)) {
            faults.clear();
            ++rows_total;
            if (read_patient_row(header_, row, year_now_, p, faults)) {
                const Values& v = p.v;
                if (v[kChart]) {
                    size_t c = chart_index(*v[kChart]);
                    if (on_file_[c] || seen[c])
                        faults.push_back("chart_number: " + *v[kChart] + " is already " +
                                         (on_file_[c] ? "on file" : "in this file"));
                    seen[c] = true;
                }
                if (v[kBirth]) century_.check(row.line, *v[kBirth], p.birth);
                if (v[kResponsible] && *v[kResponsible] != "000000" &&
                    !on_file_[chart_index(*v[kResponsible])] &&
                    !in_file_[chart_index(*v[kResponsible])])
                    faults.push_back("responsible_chart: " + *v[kResponsible] +
                                     " is neither on file nor in this file");
                else if (v[kChart] && v[kResponsible])
                    chains_.check(row.line, *v[kChart]);
                if (v[kLast] && v[kFirst]) {
                    std::string key = name_key_of(*v[kLast], *v[kFirst]);
                    if (++sequence[key] > 99)
                        faults.push_back("last_name: more than 99 patients share the name key '" +
                                         key + "'");
                }
                if (!RelativeFile::slot_key(next_slot_ + static_cast<long>(rows_total) - 1))
                    faults.push_back("chart_number: PATIENT.DAT is full (99999 slots)");
            }
            refusals_.row(row.line, faults);
        }
        return !refusals_.any();
    }

    // The files, row by row, in one unit of the engine.
    FileStatus write_files(size_t& imported) {
        BuildUnit unit(engine_);
        FileStatus st = unit.begin();
        for (FileBuild* f : {&master_, &charts_, &names_})
            if (st.success()) st = f->start(append_);
        CsvRows rows(csv_text_, header_, refusals_);
        CsvRow row;
        PatientRow p;
        Faults faults;
        std::string rec(patient::kLength, ' ');
        // The index records go in after the master, in key order, as the
        // files keep them: each insert then lands at the end of its tree.
        std::vector<std::array<char, patchart::kLength>> chart_records;
        std::vector<std::array<char, patname::kLength>> name_records;
        while (st.success() && rows.next(row)) {
            faults.clear();
            read_patient_row(header_, row, year_now_, p, faults);
            const Values& v = p.v;
            std::string slot = *RelativeFile::slot_key(next_slot_++);
            master_record(p, rec);
            std::string key = name_key_of(*v[kLast], *v[kFirst]);
            int seq = ++last_sequence_[key];
            std::string name_key = key + two_digits(seq);
            st = master_.add(slot, rec);
            std::string chart_record = *v[kChart] + slot, name_record = name_key + slot;
            std::copy(chart_record.begin(), chart_record.end(),
                      chart_records.emplace_back().begin());
            std::copy(name_record.begin(), name_record.end(), name_records.emplace_back().begin());
            ++imported;
        }
        std::sort(chart_records.begin(), chart_records.end());
        std::sort(name_records.begin(), name_records.end());
        for (size_t i = 0; st.success() && i < chart_records.size(); ++i) {
            std::string_view r(chart_records[i].data(), patchart::kLength);
            st = charts_.add(r.substr(0, 6), r);
        }
        for (size_t i = 0; st.success() && i < name_records.size(); ++i) {
            std::string_view r(name_records[i].data(), patname::kLength);
            st = names_.add(r.substr(0, 13), r);
        }
        if (st.success()) st = unit.put_together({&master_, &charts_, &names_});
        return st;
    }

    // A checked row's master record.
    static void master_record(const PatientRow& p, std::string& rec) {
        const Values& v = p.v;
        rec.assign(patient::kLength, ' ');
        patient::last_name.put(rec, *v[kLast]);
        patient::first_name.put(rec, *v[kFirst]);
        patient::middle_initial.put(rec, *v[kMiddle]);
        patient::address_line_1.put(rec, *v[kAddress1]);
        patient::address_line_2.put(rec, *v[kAddress2]);
        patient::age.put(rec, "00");
        patient::chart_number.put(rec, *v[kChart]);
        patient::birth_date.put(rec, p.birth.yymmdd);
        patient::account_number.put(rec, *v[kAccount]);
        patient::responsible_chart.put(rec, *v[kResponsible]);
    }

    Engine& engine_;
    std::string_view csv_text_;
    bool append_;
    int year_now_;
    FileBuild master_, charts_, names_;
    ChainWarning chains_;
    CenturyWarning century_;
    Refusals refusals_;
    Header header_;
    long next_slot_ = 1;
    std::vector<bool> on_file_;                           // chart numbers on file (with --append)
    std::vector<bool> in_file_;                           // chart numbers the CSV brings
    std::unordered_map<std::string, int> last_sequence_;  // name key -> highest sequence
};

// A procedure row's checks, and its record when it passes them; codes
// are those on file and in the file so far.
std::optional<Record> procedure_row(const Values& v, std::set<std::string>& codes, Faults& faults) {
    if (v[0]) {
        const std::string& code = *v[0];
        bool code_ok = code.size() == 5;
        for (char c : code) code_ok = code_ok && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'));
        if (!code_ok)
            faults.push_back("procedure_code: " + in_quotes(code) +
                             " is not 5 digits or capital letters");
        else if (!codes.insert(code).second)
            faults.push_back("procedure_code: " + code + " is already on file or in this file");
    }
    // The fee is typed as the walkout's amount field takes it.
    std::optional<int64_t> fee;
    if (v[3]) {
        fee = parse_typed_amount(*v[3]);
        if (!fee || *fee < 0 || *fee > 999999) {
            faults.push_back("standard_fee: " + in_quotes(*v[3]) +
                             " is not a fee from 0.00 to 9999.99");
            fee.reset();
        }
    }
    if (!faults.empty()) return std::nullopt;
    std::string rec(procedure::kLength, ' ');
    procedure::procedure_code.put(rec, *v[0]);
    procedure::description_1.put(rec, *v[1]);
    procedure::description_2.put(rec, *v[2]);
    procedure::standard_fee.put(rec, encode_signed(fee.value_or(0), 6));
    return Record{*v[0], rec};
}

}  // namespace

ImportOutcome import_patients(Engine& engine, const std::string& csv_name,
                              std::string_view csv_text, bool append, int year_now) {
    return PatientImport(engine, csv_name, csv_text, append, year_now).run();
}

ImportOutcome import_procedures(const std::string& dir, const std::string& csv_name,
                                std::string_view csv_text, bool append, int year_now) {
    return import_procedures(*folder_engine(dir), csv_name, csv_text, append, year_now);
}

ImportOutcome import_procedures(Engine& engine, const std::string& csv_name,
                                std::string_view csv_text, bool append, int) {
    FileBuild procs(engine, "PROCEDUR.DAT");
    std::string error;
    if (!procs.resolve(error)) return failed(error);
    std::set<std::string> codes;
    if (!each_existing(
            engine, procs, [&](const Record& r) { codes.insert(r.key); }, error))
        return failed(error);
    if (!append && !codes.empty())
        return failed(procs.path() + " already holds " + std::to_string(codes.size()) +
                      " procedures; add with --append, or move the file away to start again");

    // A practice's procedures are a few thousand at most: the first pass
    // keeps the records it checked for the second to write.
    Refusals refusals(csv_name);
    Header header(import_columns("PROCEDUR.DAT"));
    CsvRows rows(csv_text, header, refusals);
    CsvRow row;
    Values v;
    Faults faults;
    std::vector<Record> records;
    while (rows.next(row)) {
        faults.clear();
        if (header.values(row, v, faults)) {
            std::optional<Record> r = procedure_row(v, codes, faults);
            if (r && faults.empty()) records.push_back(std::move(*r));
        }
        refusals.row(row.line, faults);
    }
    if (refusals.any()) return refused(refusals);

    BuildUnit unit(engine);
    FileStatus st = unit.begin();
    if (st.success()) st = procs.start(append);
    for (size_t i = 0; st.success() && i < records.size(); ++i)
        st = procs.add(records[i].key, records[i].data);
    if (st.success()) st = unit.put_together({&procs});
    if (!st.success()) return failed(st.describe());
    ImportOutcome out;
    out.imported = records.size();
    return out;
}

}  // namespace orv::tools
