// Every data file the programs open, damaged in each way a disk, a crash or
// a careless copy can: each program either works or says what is wrong,
// never crashes (the sanitizer build would stop it) and never writes over
// a file it could not read; orvfile check names the fault.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "history/history.h"
#include "posting/posting.h"
#include "records/amount.h"
#include "records/data_files.h"
#include "records/layouts.h"
#include "runtime/storage/posix_io.h"
#include "tests/faults/fault_report.h"
#include "tests/support/fixture.h"
#include "tools/commands.h"
#include "walkout/walkout.h"

namespace orv {
namespace {

using testing::TempDir;

enum class Damage {
    Missing,
    Empty,
    CutShort,
    NotADatabase,
    NonDigits,
    NonAscii,
    // Planted by a member of the group in the file's place: a link to
    // another user's file, or a FIFO that would hang whoever opens it.
    SymlinkElsewhere,
    Fifo,
    // A device node (made only as root): /dev/zero's, which never ends.
    Device,
    // Every record shorter than its layout, as a tool that knows another
    // layout would write them.
    WrongLength
};
const Damage kDamages[] = {Damage::Missing,          Damage::Empty,     Damage::CutShort,
                           Damage::NotADatabase,     Damage::NonDigits, Damage::NonAscii,
                           Damage::SymlinkElsewhere, Damage::Fifo,      Damage::Device,
                           Damage::WrongLength};

bool planted(Damage d) {
    return d == Damage::SymlinkElsewhere || d == Damage::Fifo || d == Damage::Device;
}

// Where a planted link points: a file of another user's that holds what
// the data file held.
std::string victim_of(const TempDir& dir, const char* name) {
    return dir.file(std::string("elsewhere/") + name);
}

const char* name_of(Damage d) {
    switch (d) {
        case Damage::Missing:
            return "missing";
        case Damage::Empty:
            return "empty";
        case Damage::CutShort:
            return "cut short inside a record";
        case Damage::NotADatabase:
            return "not a database";
        case Damage::NonDigits:
            return "non-digits in a numeric field";
        case Damage::NonAscii:
            return "bytes outside ASCII";
        case Damage::WrongLength:
            return "a record shorter than its layout";
        case Damage::SymlinkElsewhere:
            return "a symlink to another user's file";
        case Damage::Fifo:
            return "a FIFO";
        case Damage::Device:
            return "a device";
    }
    return "";
}

struct DataFile {
    const char* name;
    bool keyed;
    // The record of 000123 (or the first record) with one field changed.
    std::function<void(std::string& record, Damage)> spoil;
};

void put(std::string& rec, const Field& f, const std::string& v) {
    f.put(rec, v);
}

const DataFile kFiles[] = {
    {"PATIENT.DAT", true,
     [](std::string& r, Damage d) {
         d == Damage::NonDigits ? put(r, patient::birth_date, "AB0316")
                                : put(r, patient::last_name, "SM\xC3\x89TH");
     }},
    {"PATCHART.DAT", true,
     [](std::string& r, Damage d) {
         d == Damage::NonDigits ? put(r, patchart::record_number, "0A001")
                                : put(r, patchart::record_number,
                                      "\xFF"
                                      "0001");
     }},
    {"PATNAME.DAT", true,
     [](std::string& r, Damage d) {
         d == Damage::NonDigits ? put(r, patname::record_number, "X0001")
                                : put(r, patname::record_number, "0000\x80");
     }},
    {"PROCEDUR.DAT", true,
     [](std::string& r, Damage d) {
         d == Damage::NonDigits ? put(r, procedure::standard_fee, "ABCDEF")
                                : put(r, procedure::description_1, "EXAM \xE2\x80\x94 FULL");
     }},
    {"STATIC.DAT", false,
     [](std::string& r, Damage d) {
         d == Damage::NonDigits ? put(r, practice::heading_line_1, std::string(40, '\x01'))
                                : put(r, practice::heading_line_1, "CAF\xC3\x89 DENTAL");
     }},
    {"ARTRANS.DAT", false,
     [](std::string& r, Damage d) {
         d == Damage::NonDigits ? put(r, transaction::amount, "ABCDEFGH")
                                : put(r, transaction::patient_chart,
                                      "00\xC3\xA9"
                                      "12");
     }},
    {"HISTRY26.DAT", true,
     [](std::string& r, Damage d) {
         d == Damage::NonDigits ? put(r, history::amount, "12AB56CD")
                                : put(r, history::procedure_code,
                                      "0\xC3\xA9"
                                      "1 ");
     }},
};

void make_fixture(const TempDir& dir) {
    testing::make_practice(dir);
    testing::set_queue(
        dir, transaction::empty_queue_record() +
                 testing::queue_record("000123", "260105", '1', "000124", "01110", "00009000"));
    std::string entry = "000123260104101000123001500000850" + std::string(27, ' ');
    testing::load(dir, "HISTRY26.DAT",
                  {history::header_record("000123"), entry, history::trailer_record("000123")});
}

// Damages the file in place; false when the damage does not apply to it.
bool damage(const TempDir& dir, const DataFile& f, Damage d) {
    std::string path = dir.file(f.name);
    std::string bytes = testing::read_bytes(path);
    switch (d) {
        case Damage::Missing:
            std::filesystem::remove(path);
            return true;
        case Damage::SymlinkElsewhere:
            std::filesystem::create_directory(dir.file("elsewhere"));
            std::filesystem::rename(path, victim_of(dir, f.name));
            std::filesystem::create_symlink(victim_of(dir, f.name), path);
            return true;
        case Damage::Fifo:
            std::filesystem::remove(path);
            return ::mkfifo(path.c_str(), 0660) == 0;
        case Damage::Device:
            if (::geteuid() != 0) return false;
            std::filesystem::remove(path);
            return ::mknod(path.c_str(), S_IFCHR | 0660, makedev(1, 5)) == 0;
        case Damage::Empty:
            EXPECT_TRUE(io::replace_file(path, "").success());
            return true;
        case Damage::CutShort:
            // A sequential file mid-record; a keyed one mid-page.
            EXPECT_TRUE(io::replace_file(path, bytes.substr(0, f.keyed ? bytes.size() / 2 + 100
                                                                       : bytes.size() - 7))
                            .success());
            return true;
        case Damage::NotADatabase:
            if (!f.keyed) return false;
            EXPECT_TRUE(io::replace_file(path, "this was a spreadsheet once\n").success());
            return true;
        case Damage::NonDigits:
        case Damage::NonAscii:
        case Damage::WrongLength: {
            if (!f.keyed) {
                if (d == Damage::WrongLength) return false;  // that is CutShort
                size_t len = std::string(f.name) == "STATIC.DAT" ? 120 : 33;
                size_t at = std::string(f.name) == "ARTRANS.DAT" ? 33 : 0;  // not the empty record
                std::string rec = bytes.substr(at, len);
                f.spoil(rec, d);
                bytes.replace(at, len, rec);
                EXPECT_TRUE(io::replace_file(path, bytes).success());
                return true;
            }
            auto lines = testing::dump(dir, f.name);
            bool relative = std::string(f.name) == "PATIENT.DAT";
            size_t which = std::string(f.name) == "HISTRY26.DAT" ? 1 : 0;  // not the header
            std::string rec = relative ? lines.at(which).substr(6) : lines.at(which);
            auto layout = suite_file_kind(f.name)->layout;
            if (d == Damage::WrongLength) {
                // Every record shorter than its layout, its key kept, as a
                // tool that knows another layout would have written them.
                for (auto& l : lines) {
                    size_t keep = relative ? 6 + (l.size() - 6) / 2
                                           : std::max(layout.key_offset + layout.key_length + 2,
                                                      l.size() / 2);
                    l.resize(keep);
                }
            } else {
                f.spoil(rec, d);
                lines[which] = relative ? lines[which].substr(0, 6) + rec : rec;
            }
            // Rebuilt through the store itself: the tools refuse such records.
            std::filesystem::remove(path);
            FileStatus st;
            auto engine = dir.engine();
            auto store = engine->open_keyed(f.name, OpenMode::Output, layout, st);
            for (const auto& l : lines) {
                std::string r = relative ? l.substr(6) : l;
                EXPECT_TRUE(store
                                ->insert(relative ? l.substr(0, 5)
                                                  : r.substr(layout.key_offset, layout.key_length),
                                         r)
                                .success());
            }
            return true;
        }
    }
    return false;
}

struct Program {
    const char* name;
    std::string keys;
    std::function<int(Runtime&)> run;
    std::vector<std::string> writes;  // files it may write when it can read them
    std::vector<std::string> reads;   // files it cannot do without
};

// Runs the program over the damaged practice to its end; a throw fails
// the test.
std::unique_ptr<testing::ProgramRun> run_over(const Program& p, const TempDir& dir,
                                              const std::string& damage) {
    auto run = std::make_unique<testing::ProgramRun>(dir, p.keys);
    try {
        run->go(p.run);
    } catch (const std::exception& e) {
        ADD_FAILURE() << p.name << " with " << damage << " threw: " << e.what();
    }
    return run;
}

// What a program showed or left as its last words.
bool says_what_is_wrong(const testing::ProgramRun& run) {
    std::string all = run.term.transcript() + "\n" + run.rt.last_words;
    for (const char* sign : {"STATUS", "NOT AVAILABLE", "DAMAGED", "ERROR"})
        if (all.find(sign) != std::string::npos) return true;
    return false;
}

// The walkout, the history display and the posting run, each through to
// its end.
std::vector<Program> the_programs() {
    const std::string to_procedure = "{TAB}{TAB}{TAB}";
    return {
        {"walkout",
         "2{ENTER}123{ENTER}" + to_procedure + "01110{ENTER}{F4}{ENTER}{ESC}{ESC}",
         run_walkout,
         {"ARTRANS.DAT"},
         // STATIC.DAT's unreadable records are passed over, as its reader
         // is meant to.
         {"PATIENT.DAT", "PATCHART.DAT", "PROCEDUR.DAT", "ARTRANS.DAT"}},
        {"history",
         "2{ENTER}123{ENTER}{TAB}26{ENTER}{F2}{F4}{ENTER}{ESC}{ESC}",
         run_history,
         {},
         {"PATIENT.DAT", "PATCHART.DAT", "PROCEDUR.DAT", "HISTRY26.DAT"}},
        {"posting",
         "{ENTER}{ENTER}",
         run_posting,
         {"ARTRANS.DAT", "HISTRY26.DAT"},
         {"ARTRANS.DAT", "HISTRY26.DAT"}},
    };
}

TEST(DamagedFiles, EveryProgramCopesWithEveryDamagedFile) {
    std::vector<Program> programs = the_programs();
    size_t tries = 0, unnamed = 0;
    for (const DataFile& f : kFiles)
        for (Damage d : kDamages) {
            for (const Program& p : programs) {
                TempDir dir;
                make_fixture(dir);
                if (!damage(dir, f, d)) continue;
                // What is there, read without opening a FIFO.
                auto content = [&] {
                    std::string path = planted(d) ? victim_of(dir, f.name) : dir.file(f.name);
                    if (d == Damage::Fifo || d == Damage::Device) return std::string("not read");
                    return testing::read_bytes(path);
                };
                bool existed = planted(d) || std::filesystem::exists(dir.file(f.name));
                std::string before = existed ? content() : "";
                auto ran = run_over(p, dir, std::string(f.name) + " " + name_of(d));
                const testing::ProgramRun& run = *ran;
                ++tries;
                // A file it needs and cannot read: it says so.
                // A record number that is not digits is as unreadable: it
                // points at nobody, or at another patient.
                std::string n = f.name;
                bool unreadable = d == Damage::NotADatabase || d == Damage::WrongLength ||
                                  planted(d) ||
                                  (f.keyed && (d == Damage::CutShort || d == Damage::Empty)) ||
                                  (!f.keyed && d == Damage::CutShort) ||
                                  (n == "PATCHART.DAT" && d == Damage::NonDigits);
                // The posting run reads a history file's keys only.
                if (std::string(p.name) == "posting" && d == Damage::WrongLength)
                    unreadable = false;
                bool needed = std::find(p.reads.begin(), p.reads.end(), f.name) != p.reads.end();
                if (unreadable && needed) {
                    EXPECT_TRUE(says_what_is_wrong(run))
                        << p.name << " silent with " << f.name << " " << name_of(d);
                }
                bool may_write =
                    std::find(p.writes.begin(), p.writes.end(), f.name) != p.writes.end() &&
                    (d == Damage::Missing || d == Damage::NonDigits || d == Damage::NonAscii ||
                     d == Damage::WrongLength || (d == Damage::Empty && !f.keyed));
                if (existed && !may_write) {
                    EXPECT_EQ(content(), before)
                        << p.name << " wrote over " << f.name << " " << name_of(d);
                }
                if (planted(d)) {
                    // Refused, and left in place for someone to look at.
                    struct stat sb;
                    EXPECT_EQ(::lstat(dir.file(f.name).c_str(), &sb), 0);
                    bool kept = d == Damage::Fifo     ? S_ISFIFO(sb.st_mode)
                                : d == Damage::Device ? S_ISCHR(sb.st_mode)
                                                      : S_ISLNK(sb.st_mode);
                    EXPECT_TRUE(kept) << p.name << " replaced " << f.name << " " << name_of(d);
                }
            }
            // orvfile check names the file (and, for a record, the record).
            TempDir dir;
            make_fixture(dir);
            if (!damage(dir, f, d)) continue;
            auto problems = tools::check_folder(dir.path());
            bool named = false;
            // A spoiled record: the message names the record and its field.
            bool in_record = d == Damage::NonDigits || d == Damage::NonAscii;
            bool length_named = d != Damage::WrongLength;
            for (const auto& p : problems) {
                if (p.rfind(f.name, 0) != 0) continue;
                bool field_named = false;
                for (const auto& field : *named_fields(f.name))
                    field_named = field_named || p.find(field.name) != std::string::npos;
                named = named || !in_record || field_named;
                length_named =
                    length_named || p.find("bytes, the layout's records") != std::string::npos;
            }
            named = named && length_named;
            // No queue, an empty queue and no history for a year are sound.
            std::string n = f.name;
            bool sound = (n == "ARTRANS.DAT" && (d == Damage::Empty || d == Damage::Missing)) ||
                         (n == "HISTRY26.DAT" && d == Damage::Missing);
            if (!sound) {
                EXPECT_TRUE(named) << "orvfile check does not name " << f.name << " " << name_of(d);
                unnamed += !named;
            }
        }
    testing::note_fault_outcome(
        {"each data file missing, empty, cut short, foreign, non-digits, "
         "non-ASCII, a short record, a planted symlink, FIFO or device, under each program",
         tries, 0, 0,
         unnamed ? "a fault orvfile check did not name"
                 : "no crash, nothing overwritten; check names each"});
}

// A practice's table on a database server damaged as a hand at psql, a
// restore of another version or a half-done migration can: the same
// outcomes as a damaged file in a folder.
enum class TableDamage {
    // Every row shorter than the layout, its key kept.
    WrongLength,
    // Every indexed record filed under a key it does not hold.
    KeyNotHeld,
    // Every relative record under a key that is no slot.
    NotASlot,
    TableMissing,
    ColumnRenamed,
    // orv_files says another record length, or has no entry for the table.
    CatalogDisagrees,
    CatalogEntryMissing,
};
const TableDamage kTableDamages[] = {TableDamage::WrongLength,        TableDamage::KeyNotHeld,
                                     TableDamage::NotASlot,           TableDamage::TableMissing,
                                     TableDamage::ColumnRenamed,      TableDamage::CatalogDisagrees,
                                     TableDamage::CatalogEntryMissing};

const char* name_of(TableDamage d) {
    switch (d) {
        case TableDamage::WrongLength:
            return "rows shorter than the layout";
        case TableDamage::KeyNotHeld:
            return "records under keys they do not hold";
        case TableDamage::NotASlot:
            return "keys that are not slots";
        case TableDamage::TableMissing:
            return "its table dropped";
        case TableDamage::ColumnRenamed:
            return "its record column renamed";
        case TableDamage::CatalogDisagrees:
            return "its orv_files entry naming another length";
        case TableDamage::CatalogEntryMissing:
            return "its orv_files entry deleted";
    }
    return "";
}

std::string table_of(const TempDir& dir, const char* name) {
    return dir.schema()->name() + ".\"" + name + "\"";
}

// Damages the file's table; false when the damage does not apply to it.
bool damage_table(const TempDir& dir, const DataFile& f, TableDamage d) {
    auto kind = suite_file_kind(f.name);
    const RecordLayout& layout = kind->layout;
    bool relative = !kind->sequential && layout.organisation == Organisation::Relative;
    bool indexed = !kind->sequential && !relative;
    std::string t = table_of(dir, f.name), files = dir.schema()->name() + ".orv_files";
    std::string file = "'" + std::string(f.name) + "'", sql;
    switch (d) {
        case TableDamage::WrongLength: {
            size_t keep = indexed ? std::max(layout.key_offset + layout.key_length + 2,
                                             layout.record_length / 2)
                                  : layout.record_length / 2;
            sql = "UPDATE " + t + " SET record = substring(record from 1 for " +
                  std::to_string(keep) + ")";
            break;
        }
        case TableDamage::KeyNotHeld:
            if (!indexed) return false;
            // The key's last byte one off: another chart, code or date.
            sql = "UPDATE " + t + " SET record = set_byte(record, " +
                  std::to_string(layout.key_offset + layout.key_length - 1) +
                  ", get_byte(record, " +
                  std::to_string(layout.key_offset + layout.key_length - 1) + ") # 1)";
            break;
        case TableDamage::NotASlot:
            if (!relative) return false;
            sql = "UPDATE " + t + " SET key = 'X'::bytea || substring(key from 2)";
            break;
        case TableDamage::TableMissing:
            sql = "DROP TABLE " + t;
            break;
        case TableDamage::ColumnRenamed:
            sql = "ALTER TABLE " + t + " RENAME COLUMN record TO data";
            break;
        case TableDamage::CatalogDisagrees:
            sql = "UPDATE " + files + " SET record_length = record_length + 1 WHERE name = " + file;
            break;
        case TableDamage::CatalogEntryMissing:
            sql = "DELETE FROM " + files + " WHERE name = " + file;
            break;
    }
    // Damage done on the server by hand, past what the practice's rules
    // let any login do: the insert-only triggers off for the statement,
    // and the queue without the constraint an earlier version's lacked.
    if (sql.rfind("UPDATE", 0) == 0) {
        sql = "SET session_replication_role = replica; " + sql +
              "; SET session_replication_role = DEFAULT";
        if (f.name == std::string("ARTRANS.DAT"))
            sql = "ALTER TABLE " + t + " DROP CONSTRAINT IF EXISTS orv_queue_record; " + sql;
    }
    std::string error;
    EXPECT_TRUE(testing::run_sql(sql, &error)) << f.name << " " << name_of(d) << ": " << error;
    return true;
}

// The table's rows and its catalog entry, whatever its columns now are.
std::string table_content(const TempDir& dir, const char* name) {
    std::string t = table_of(dir, name);
    std::string there = testing::sql_value("SELECT to_regclass('" + t + "') IS NOT NULL");
    std::string rows = there == "t" ? testing::sql_value(
                                          "SELECT coalesce(string_agg(x::text, ',' "
                                          "ORDER BY x::text), '') FROM " +
                                          t + " x")
                                    : "no table";
    return rows + " | " +
           testing::sql_value("SELECT x::text FROM " + dir.schema()->name() +
                              ".orv_files x WHERE name = '" + name + "'");
}

TEST(DamagedFiles, OnADatabaseEveryProgramCopesWithEveryDamagedTable) {
    std::vector<Program> programs = the_programs();
    size_t tries = 0, unnamed = 0;
    for (const DataFile& f : kFiles)
        for (TableDamage d : kTableDamages) {
            std::string n = f.name;
            for (const Program& p : programs) {
                TempDir dir(testing::EngineKind::Database);
                make_fixture(dir);
                if (!damage_table(dir, f, d)) continue;
                std::string before = table_content(dir, f.name);
                auto ran = run_over(p, dir, std::string(f.name) + " " + name_of(d));
                const testing::ProgramRun& run = *ran;
                ++tries;
                std::string program = p.name;
                // The posting run reads a history file's keys only; a
                // walkout adds its rows to the queue without reading it.
                bool unreadable =
                    !(program == "posting" && n == "HISTRY26.DAT" &&
                      (d == TableDamage::WrongLength || d == TableDamage::KeyNotHeld)) &&
                    !(program == "walkout" && n == "ARTRANS.DAT" && d == TableDamage::WrongLength);
                bool needed = std::find(p.reads.begin(), p.reads.end(), n) != p.reads.end();
                if (unreadable && needed) {
                    EXPECT_TRUE(says_what_is_wrong(run))
                        << p.name << " silent with " << f.name << " " << name_of(d) << "\n"
                        << run.term.screen_text() << run.rt.last_words;
                }
                bool may_write =
                    std::find(p.writes.begin(), p.writes.end(), n) != p.writes.end() && !unreadable;
                if (!may_write) {
                    EXPECT_EQ(table_content(dir, f.name), before)
                        << p.name << " wrote over " << f.name << " " << name_of(d);
                }
            }
            TempDir dir(testing::EngineKind::Database);
            make_fixture(dir);
            if (!damage_table(dir, f, d)) continue;
            auto problems = testing::check(dir);
            bool named = false;
            for (const auto& p : problems) named = named || p.rfind(n + ": ", 0) == 0;
            EXPECT_TRUE(named) << "orvfile check does not name " << f.name << " " << name_of(d)
                               << ": " << ::testing::PrintToString(problems);
            unnamed += !named;
        }
    testing::note_fault_outcome(
        {"on a database: each data file's table with short rows, records under keys they do not "
         "hold, keys that are no slots, dropped, a column renamed, its catalog entry wrong or "
         "gone, under each program",
         tries, 0, 0,
         unnamed ? "a fault orvfile check did not name"
                 : "no crash, nothing overwritten; check names each"});
}

}  // namespace
}  // namespace orv
