/*
 * Builds small practices in temporary folders or test databases, and loads, dumps and compares
 * their files for the tests. A TempDir fixes where a practice lives; try_load, check and dump open
 * an engine on it for the length of the call, so one reads from storage what another wrote.
 * make_practice lays the base, add_patients and add_chains extend it through the same loader, and
 * the queue helpers fill ARTRANS.DAT for a posting run. post_without_terminal posts on a fixed
 * day, while ProgramRun readies a runtime with scripted keys.
 */
#include "tests/support/fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "posting/history_seal.h"
#include "records/amount.h"
#include "records/edits.h"
#include "records/layouts.h"
#include "records/suite_files.h"
#include "runtime/base/sha256.h"
#include "runtime/engine_choice.h"
#include "runtime/storage/posix_io.h"
#include "tools/commands.h"
#include "tools/data_file.h"

namespace orv::testing {

std::string engine_name(EngineKind kind) {
    return kind == EngineKind::Folder ? "Folder" : "Database";
}

TempDir::TempDir(EngineKind kind) : kind_(kind) {
    if (kind == EngineKind::Database) schema_ = std::make_unique<TestSchema>();
    std::string tmpl = (std::filesystem::temp_directory_path() / "orv-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, hence the writable data() of a local string.
    char* made = ::mkdtemp(tmpl.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    path_ = made;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

// Delegates as a Folder so that no TestSchema is made, then turns into a Database practice on the
// setting given. The caller keeps ownership of that database.
TempDir::TempDir(std::string database_setting) : TempDir(EngineKind::Folder) {
    kind_ = EngineKind::Database;
    own_database_ = std::move(database_setting);
}

std::string TempDir::database() const {
    return schema_ ? schema_->setting() : own_database_;
}

// Opens a new engine at each call and throws if it cannot, so callers may use the result without a
// check.
std::unique_ptr<Engine> TempDir::engine() const {
    FileStatus st;
    // A named copy, so that the pointer from c_str() stays valid through the call.
    std::string db = database();
    auto e = engine_from_setting(path_, db.c_str(), st);
    if (!e) throw std::runtime_error("cannot open the practice: " + st.describe());
    return e;
}

// Loads through the same code as the tools and reports a refusal instead of failing the test, so a
// test can also expect one. With append false the lines are the file's whole content.
bool try_load(const TempDir& dir, const std::string& name, const std::vector<std::string>& lines,
              bool append, std::string& error) {
    auto engine = dir.engine();
    size_t next = 0;
    // Hands out one line per call; false means the end of the input.
    auto line = [&](std::string& l, std::string&) {
        if (next >= lines.size()) return false;
        l = lines[next++];
        return true;
    };
    // A folder practice is given the full path inside the temporary folder, a database one the
    // bare name.
    std::string file = dir.kind() == EngineKind::Folder ? dir.file(name) : name;
    // A fixture may well be an empty file.
    return tools::load_stream(*engine, file, "", "", "", line, append, error, true);
}

// ASSERT_TRUE returns from this function alone: the test is marked failed, but the caller runs on
// unless it looks for a fatal failure.
void load(const TempDir& dir, const std::string& name, const std::vector<std::string>& lines) {
    std::string error;
    ASSERT_TRUE(try_load(dir, name, lines, false, error)) << error;
}

std::vector<std::string> check(const TempDir& dir) {
    return tools::check_practice(*dir.engine());
}

// Returns the records as text lines, the counterpart of load. Its checks are not fatal, so after a
// read error the caller still gets the records read until then.
std::vector<std::string> dump(const TempDir& dir, const std::string& name) {
    tools::FileKind kind;
    std::string error;
    // The file kind has to follow from the name, as no other description is passed.
    EXPECT_TRUE(tools::resolve_kind(name, "", "", "", kind, error)) << error;
    auto engine = dir.engine();
    std::vector<std::string> out;
    FileStatus st = tools::for_each_record(*engine, name, kind, [&](const tools::Record& r) {
        out.push_back(tools::format_line(kind, r));
    });
    EXPECT_TRUE(st.success()) << st.describe();
    return out;
}

// A file that is not there reads as empty (a queue no walkout made yet);
// one that cannot be read fails the test.
std::string read_bytes(const std::string& path) {
    std::string content;
    FileStatus st = io::read_file(path, content);
    EXPECT_TRUE(st.success() || st.is_missing()) << st.describe();
    return content;
}

// Builds one master record without its slot number; whoever loads it puts that in front. Fields
// not set here stay blank.
std::string patient_record(const std::string& chart, const std::string& last,
                           const std::string& first, const std::string& middle,
                           const std::string& responsible, const std::string& birth,
                           const std::string& account) {
    std::string rec(patient::kLength, ' ');
    patient::last_name.put(rec, last);
    patient::first_name.put(rec, first);
    patient::middle_initial.put(rec, middle);
    patient::address_line_1.put(rec, "12 ELM STREET");
    patient::address_line_2.put(rec, "SPRINGFIELD IL 62701");
    patient::age.put(rec, "xx");
    patient::chart_number.put(rec, chart);
    patient::birth_date.put(rec, birth);
    patient::account_number.put(rec, account);
    patient::responsible_chart.put(rec, responsible);
    return rec;
}

std::string procedure_record(const std::string& code, const std::string& d1, const std::string& d2,
                             long fee) {
    std::string rec(procedure::kLength, ' ');
    procedure::procedure_code.put(rec, code);
    procedure::description_1.put(rec, d1);
    procedure::description_2.put(rec, d2);
    // The fee goes in signed form, six wide, so 8500 must be passed as a number and not as text.
    procedure::standard_fee.put(rec, encode_signed(fee, 6));
    return rec;
}

// Loads a practice of five patients in which the three patient files must agree. Chart 000130, for
// example, is slot 00005 in PATIENT.DAT, in PATCHART.DAT and under LEE in PATNAME.DAT. A patient
// changed in one place must be changed in the others.
void make_practice(const TempDir& dir, bool posting_on, bool procedures) {
    std::string r1(120, ' '), r2(120, ' ');
    practice::heading_line_1.put(r1, "SPRINGFIELD FAMILY DENTISTRY");
    practice::heading_line_2.put(r1, "1200 WEST MONROE STREET");
    practice::heading_line_3.put(r1, "SPRINGFIELD IL 62704");
    practice::phone_area_code.put(r2, "217");
    practice::phone_exchange.put(r2, "555");
    practice::phone_number.put(r2, "0142");
    // The switch sits in the second record; a blank turns posting off.
    practice::posting_switch.put(r2, posting_on ? "X" : " ");
    load(dir, "STATIC.DAT", {r1, r2, std::string(120, 'R')});
    if (procedures)
        load(dir, "PROCEDUR.DAT",
             {procedure_record("00150", "COMPREHENSIVE ORAL EXAM", "NEW OR ESTABLISHED PAT.", 8500),
              procedure_record("01110", "PROPHYLAXIS - ADULT", "", 9000),
              procedure_record("02140", "AMALGAM - ONE SURFACE", "PRIMARY OR PERMANENT", 13500)});
    // Lines for this relative file start with a five-digit slot and a space. MARY and JAMES name
    // chart 000123 as responsible, so one account covers several patients.
    load(dir, "PATIENT.DAT",
         {"00001 " + patient_record("000123", "SMITH", "JOHN", "Q"),
          "00002 " + patient_record("000124", "SMITH", "MARY", "A", "000123", "560812"),
          "00003 " + patient_record("000125", "SMITH", "JAMES", "T", "000123", "850401"),
          "00004 " + patient_record("000150", "SMITH", "JOAN", "P", "000000", "700505", "004711"),
          "00005 " + patient_record("000130", "LEE", "ANNA", "K", "000130", "920316")});
    load(dir, "PATCHART.DAT",
         {"00012300001", "00012400002", "00012500003", "00013000005", "00015000004"});
    // Name key, two-digit sequence, slot. JOHN, JAMES and JOAN SMITH share the key SMITH J, so
    // they are told apart by 01, 02 and 03.
    load(dir, "PATNAME.DAT",
         {"LEE       A0100005", "SMITH     J0100001", "SMITH     J0200003", "SMITH     J0300004",
          "SMITH     M0100002"});
}

// Appends patients in consecutive slots from first_slot and enters them in both indexes. The
// sequence is fixed at 01, so no two patients, new or already on file, may share a last name and
// first initial. The slots must be free as well.
void add_patients(const TempDir& dir, long first_slot, const std::vector<std::string>& records) {
    std::vector<std::string> master, charts, names;
    long slot = first_slot;
    for (const std::string& r : records) {
        std::string key = *RelativeFile::slot_key(slot++);
        master.push_back(key + " " + r);
        charts.push_back(std::string(patient::chart_number.of(r)) + key);
        names.push_back(name_key_of(patient::last_name.of(r), patient::first_name.of(r)) + "01" +
                        key);
    }
    std::string error;
    ASSERT_TRUE(try_load(dir, "PATIENT.DAT", master, true, error)) << error;
    ASSERT_TRUE(try_load(dir, "PATCHART.DAT", charts, true, error)) << error;
    ASSERT_TRUE(try_load(dir, "PATNAME.DAT", names, true, error)) << error;
}

// Chains of responsible parties: WHITE PAT 000300 is billed to SAM 000301,
// who is billed to ANN 000302; BLACK 000400 -> 000401 -> 000402 -> 000403
// goes on past what is followed; GREEN 000500 names 000777 and GREY 000600
// -> 000601 names 000779, neither on file.
void add_chains(const TempDir& dir) {
    // Slot 10 keeps clear of the five slots make_practice fills.
    add_patients(dir, 10,
                 {patient_record("000300", "WHITE", "PAT", "A", "000301"),
                  patient_record("000301", "WHITE", "SAM", "B", "000302"),
                  patient_record("000302", "WHITE", "ANN", "C"),
                  patient_record("000400", "BLACK", "AL", "D", "000401"),
                  patient_record("000401", "BLACK", "BO", "E", "000402"),
                  patient_record("000402", "BLACK", "CY", "F", "000403"),
                  patient_record("000403", "BLACK", "DI", "G"),
                  patient_record("000500", "GREEN", "ED", "H", "000777"),
                  patient_record("000600", "GREY", "FAY", "I", "000601"),
                  patient_record("000601", "GREY", "GUS", "J", "000779")});
    // The sequence is fixed at 01, so two entries must differ in account, date or type to have
    // different keys.
    auto entry = [](const std::string& account, const std::string& date, char type,
                    const std::string& patient, const std::string& proc, int64_t cents) {
        std::string r = account + date + type + "01" + patient + proc + encode_signed(cents, 8);
        r.resize(history::kLength, ' ');
        return r;
    };
    // The accounts lie two links up: 000300 leads to 000302, and 000400 to 000402, although 000402
    // names 000403 in turn. Entries stand between the header and trailer of their account.
    load(
        dir, "HISTRY92.DAT",
        {history::header_record("000302"), entry("000302", "920110", '1', "000300", "01110", 9000),
         entry("000302", "920110", '2', "000301", "     ", 2000),
         entry("000302", "920111", '1', "000302", "00150", 8500), history::trailer_record("000302"),
         history::header_record("000402"), entry("000402", "920112", '2', "000400", "     ", 1500),
         history::trailer_record("000402")});
}

std::string queue_bytes(const TempDir& dir) {
    std::string out;
    for (const std::string& r : dump(dir, "ARTRANS.DAT")) out += r;
    return out;
}

// Replaces the queue with these bytes, cut at the record length; queue_bytes gives them back
// joined. Bytes that are no multiple of the length leave a short last line.
void set_queue(const TempDir& dir, const std::string& bytes) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < bytes.size(); at += transaction::kLength)
        lines.push_back(bytes.substr(at, transaction::kLength));
    load(dir, "ARTRANS.DAT", lines);
}

// The stamp is fixed, so the name fits a document kept at that date and time; the hash ties it to
// the exact content.
std::string kept_name(const std::string& document, const std::string& program,
                      const std::string& chart) {
    return "19920315-10000000-" + program + "-" + chart + "-" + sha256_hex(document) + ".PRN";
}

// The amount comes already encoded, its last character possibly carrying the sign, as in
// "0000100p". Full fields add up to 6 + 6 + 1 + 6 + 5 + 8 + 1 = 33, so the resize matters just for
// short or long arguments.
std::string queue_record(const std::string& account, const std::string& date, char type,
                         const std::string& patient, const std::string& procedure,
                         const std::string& amount8) {
    std::string r = account + date + type + patient + procedure + amount8 + " ";
    r.resize(33, ' ');
    return r;
}

// Returns the stored text for the caller to compare. With ORV_UPDATE_GOLDEN starting with 1 the
// file is rewritten first, so that comparison then passes whatever the output was.
std::string golden(const std::string& name, const std::string& actual) {
    std::string path = std::string(ORV_GOLDEN_DIR) + "/" + name;
    if (const char* update = std::getenv("ORV_UPDATE_GOLDEN"); update && *update == '1') {
        EXPECT_TRUE(io::replace_file(path, actual).success());
    }
    return read_bytes(path);
}

namespace {
// A fixed day, as cron's run has one; but a wait for the queue's lock,
// which another process of a test holds, passes in real time, as it would
// at the practice.
struct FixedDayClock : ManualClock {
    FixedDayClock() : ManualClock("261231", "10000000") {}
    void wait_briefly() override {
        real_.wait_briefly();
        ManualClock::wait_briefly();
    }
    SystemClock real_;
};
}  // namespace

// Posts the queue as an unattended run would and returns whether it succeeded. The summary and
// last words are handed over after a failure too; a null pointer skips them.
bool post_without_terminal(const TempDir& dir, PostingSummary* summary, PostingMethod method,
                           std::string* last_words) {
    VirtualTerminal term;
    term.set_interactive(false);
    FixedDayClock clock;
    PrintDevice printer(dir.file("LPT1.PRN"));
    Runtime rt(
        term, clock, printer, dir.path(), [](const std::string&) { return 0; }, dir.engine());
    PostingSummary s;
    bool ok = post_queue(rt, s, method);
    if (summary) *summary = s;
    if (last_words) *last_words = rt.last_words;
    return ok;
}

// The dates 911230 and 920203 fall in different years, so the posted history spans two.
void make_two_years_posted(const TempDir& dir) {
    make_practice(dir);
    set_queue(dir, transaction::empty_queue_record() +
                       queue_record("000123", "911230", '1', "000123", "01110", "00009000") +
                       queue_record("000123", "920203", '2', "000124", "     ", "0000100p"));
    ASSERT_TRUE(post_without_terminal(dir));
}

// Sets up a posting run with crowded keys. The history below already holds sequences 00 to 99 for
// account 000090, 250101, type 1, so the first and last queue records find no two-digit number
// free; kept_back_queue lists just those two.
void make_posting_fixture(const TempDir& dir) {
    std::string queue = transaction::empty_queue_record();
    queue += queue_record("000090", "250101", '1', "000090", "01110", "00007700");
    // For i = 10 this gives account 000101, date 250201, type 2 and amount 00000110. Account, date
    // and type repeat every 18 records, so up to nine share them and need different sequences; the
    // amount, 100 + i, keeps each record distinct.
    for (int i = 0; i < 150; ++i) {
        char acct[8], date[8], amount[16];
        std::snprintf(acct, sizeof acct, "%06d", 100 + i % 9);
        std::snprintf(date, sizeof date, "%02d%02d%02d", 25 + i % 2, 1 + i % 3, 1 + i % 2);
        std::snprintf(amount, sizeof amount, "%08d", 100 + i);
        queue += queue_record(acct, date, static_cast<char>('1' + i % 3), acct, "01110", amount);
    }
    queue += queue_record("000090", "250101", '1', "000090", "01110", "00007800");
    set_queue(dir, queue);
    std::vector<std::string> history = {history::header_record("000090")};
    for (int seq = 0; seq < 100; ++seq) {
        char key[24];
        std::snprintf(key, sizeof key, "0000902501011%02d", seq);
        history.push_back(std::string(key) + "000090011100000500" + std::string(27, ' '));
    }
    history.push_back(history::trailer_record("000090"));
    history.push_back(history::header_record("000100"));
    // Takes sequence 01 of the key that the loop's first record, i = 0, also falls on.
    history.push_back("000100250101101000100011100000500" + std::string(27, ' '));
    history.push_back(history::trailer_record("000100"));
    // Half the loop's records are dated 26, a year for which no history is loaded here.
    load(dir, "HISTRY25.DAT", history);
}

// The empty record and the two entries that make_posting_fixture leaves no room for, in their
// queue order.
std::string kept_back_queue() {
    return transaction::empty_queue_record() +
           queue_record("000090", "250101", '1', "000090", "01110", "00007700") +
           queue_record("000090", "250101", '1', "000090", "01110", "00007800");
}

// Compares as multisets, whatever the order. Wanting a, a, b and getting a, b, b leaves a at 1 and
// b at -1: one lost, one doubled. A record that was never wanted counts as doubled.
std::pair<size_t, size_t> lost_and_doubled(const std::vector<std::string>& want,
                                           const std::vector<std::string>& got) {
    std::map<std::string, int> count;
    for (const auto& r : want) ++count[r];
    for (const auto& r : got) --count[r];
    size_t lost = 0, doubled = 0;
    for (const auto& [r, n] : count) (n > 0 ? lost : doubled) += static_cast<size_t>(std::abs(n));
    return {lost, doubled};
}

namespace {
// The names of the practice's history files (HISTRYnn.DAT).
std::vector<std::string> history_names(Engine& engine) {
    std::vector<std::string> files, names;
    EXPECT_TRUE(engine.list_files(files).success());
    // Twelve characters leave room for two between HISTRY and .DAT; whether they are digits is not
    // checked.
    for (const std::string& n : files)
        if (n.size() == 12 && n.rfind("HISTRY", 0) == 0 && n.substr(8) == ".DAT")
            names.push_back(n);
    return names;
}
}  // namespace

// The file name goes in front, so the same record in two years' files stays two different strings.
std::vector<std::string> all_history(const TempDir& dir) {
    std::vector<std::string> out;
    for (const std::string& n : history_names(*dir.engine()))
        for (const std::string& r : dump(dir, n)) out.push_back(n + ":" + r);
    return out;
}

std::vector<std::string> seal_problems(const TempDir& dir) {
    std::vector<std::string> problems;
    auto engine = dir.engine();
    for (const std::string& n : history_names(*engine)) {
        IndexedFile h = history_file(*engine, n);
        // A file that will not open is itself a problem, and the remaining files are still
        // checked.
        if (!h.open_input().success()) {
            problems.push_back(n + ": cannot be opened");
            continue;
        }
        for (const std::string& p : verify_seals(h).problems) problems.push_back(n + ": " + p);
    }
    return problems;
}

// The clock needs a full year: "920315" gives 1992 and "260101" gives 2026, as years below 50
// count from 2000. The date must start with two digits, or stoi throws.
ProgramRun::ProgramRun(const TempDir& d, const std::string& keys, const std::string& today)
    : term(keys),
      clock(today, "10000000",
            1900 + std::stoi(today.substr(0, 2)) + (std::stoi(today.substr(0, 2)) < 50 ? 100 : 0)),
      printer(d.file("LPT1.PRN")),
      rt(
          term, clock, printer, d.path(), [](const std::string&) { return 0; }, d.engine()),
      dir(d) {}

// Gives an empty string when nothing has been printed and the file does not exist.
std::string ProgramRun::printed() const {
    return read_bytes(dir.file("LPT1.PRN"));
}

}  // namespace orv::testing
