// orvfile demo DIR: a practice to try the programs on. The patients and
// procedures go in through the CSV importers and the history through a
// posting run, as a real practice's would; nothing is written as raw
// records except the practice's heading and the queue.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "posting/posting.h"
#include "records/amount.h"
#include "records/layouts.h"
#include "records/suite_files.h"
#include "runtime/storage/file_names.h"
#include "runtime/storage/posix_io.h"
#include "runtime/terminal/virtual_terminal.h"
#include "tools/commands.h"
#include "tools/import.h"

namespace orv::tools {
namespace {

namespace fs = std::filesystem;

// Used twice: import_procedures takes it as a CSV file, and fee_of searches it for the price of a
// charge, so the demo's charges agree with its fee list. fee_of counts on the code being the first
// column, the fee the last, and every row ending in a line feed.
const char* kProcedures =
    "procedure_code,description_1,description_2,standard_fee\n"
    "00110,PERIODIC ORAL EXAM,,45.00\n"
    "00140,LIMITED ORAL EXAM,PROBLEM FOCUSED,65.00\n"
    "00150,COMPREHENSIVE ORAL EXAM,NEW OR ESTABLISHED PAT.,85.00\n"
    "00210,X-RAYS COMPLETE SERIES,INCLUDING BITEWINGS,120.00\n"
    "00220,X-RAY PERIAPICAL,FIRST FILM,25.00\n"
    "00272,BITEWINGS - TWO FILMS,,40.00\n"
    "00274,BITEWINGS - FOUR FILMS,,58.00\n"
    "00330,PANORAMIC FILM,,105.00\n"
    "01110,PROPHYLAXIS - ADULT,,90.00\n"
    "01120,PROPHYLAXIS - CHILD,,65.00\n"
    "01206,FLUORIDE VARNISH,,35.00\n"
    "01351,SEALANT - PER TOOTH,,48.00\n"
    "02140,AMALGAM - ONE SURFACE,PRIMARY OR PERMANENT,135.00\n"
    "02150,AMALGAM - TWO SURFACES,PRIMARY OR PERMANENT,165.00\n"
    "02330,RESIN - ONE SURF ANTER.,,155.00\n"
    "02391,RESIN - ONE SURF POST.,,170.00\n"
    "02392,RESIN - TWO SURF POST.,,215.00\n"
    "02740,CROWN - PORCELAIN/CERAM.,,1250.00\n"
    "02750,CROWN - PORCELAIN/METAL,HIGH NOBLE METAL,1100.00\n"
    "02920,RECEMENT CROWN,,95.00\n"
    "02950,CORE BUILDUP,INCLUDING ANY PINS,260.00\n"
    "03220,PULPOTOMY,,185.00\n"
    "03310,ROOT CANAL - ANTERIOR,EXCLUDING FINAL RESTOR.,720.00\n"
    "03330,ROOT CANAL - MOLAR,EXCLUDING FINAL RESTOR.,1050.00\n"
    "04341,PERIO SCALING 4+ TEETH,PER QUADRANT,225.00\n"
    "04910,PERIODONTAL MAINTENANCE,,135.00\n"
    "05110,COMPLETE DENTURE UPPER,,1650.00\n"
    "07140,EXTRACTION - ERUPTED,,165.00\n"
    "07210,EXTRACTION - SURGICAL,,285.00\n"
    "09110,PALLIATIVE TREATMENT,MINOR PROCEDURE,75.00\n";

// 40 patients in 15 families; SMITH JOHN and SMITH JOAN share the name key
// "SMITH     J" across two families, and so do the GARCIA children.
const char* kPatients =
    "chart_number,last_name,first_name,middle_initial,address_line_1,address_line_2,"
    "birth_date,account_number,responsible_chart\n"
    "000123,SMITH,JOHN,Q,12 ELM STREET,SPRINGFIELD IL 62701,540316,,\n"
    "000124,SMITH,MARY,A,12 ELM STREET,SPRINGFIELD IL 62701,560812,,000123\n"
    "000125,SMITH,JAMES,T,12 ELM STREET,SPRINGFIELD IL 62701,150402,,000123\n"
    "000126,SMITH,EMILY,R,12 ELM STREET,SPRINGFIELD IL 62701,180923,,000123\n"
    "000130,LEE,ANNA,K,400 OAK AVENUE APT 3,SPRINGFIELD IL 62704,800101,004711,\n"
    "000131,LEE,ALBERT,J,400 OAK AVENUE APT 3,SPRINGFIELD IL 62704,780920,004711,000130\n"
    "000132,LEE,GRACE,,400 OAK AVENUE APT 3,SPRINGFIELD IL 62704,120614,004711,000130\n"
    "000133,LEE,DANIEL,,400 OAK AVENUE APT 3,SPRINGFIELD IL 62704,140228,004711,000130\n"
    "000140,GARCIA,ROSA,M,9 MAPLE COURT,CHATHAM IL 62629,650227,,\n"
    "000141,GARCIA,LUIS,,9 MAPLE COURT,CHATHAM IL 62629,120715,,000140\n"
    "000142,GARCIA,LUCIA,,9 MAPLE COURT,CHATHAM IL 62629,160301,,000140\n"
    "000150,SMITH,JOAN,P,77 BIRCH ROAD,ROCHESTER IL 62563,700505,,\n"
    "000151,SMITH,PETER,,77 BIRCH ROAD,ROCHESTER IL 62563,680117,,000150\n"
    "000152,SMITH,OLIVIA,,77 BIRCH ROAD,ROCHESTER IL 62563,990830,,000150\n"
    "000160,NGUYEN,THANH,V,2150 WABASH AVENUE,SPRINGFIELD IL 62704,720412,005120,\n"
    "000161,NGUYEN,LINH,,2150 WABASH AVENUE,SPRINGFIELD IL 62704,750906,005120,000160\n"
    "000162,NGUYEN,MINH,,2150 WABASH AVENUE,SPRINGFIELD IL 62704,090119,005120,000160\n"
    "000170,OBRIEN,PATRICK,S,31 LINCOLN PARK DRIVE,SPRINGFIELD IL 62702,590703,,\n"
    "000171,OBRIEN,MAUREEN,,31 LINCOLN PARK DRIVE,SPRINGFIELD IL 62702,610225,,000170\n"
    "000172,OBRIEN,KEVIN,,31 LINCOLN PARK DRIVE,SPRINGFIELD IL 62702,950511,,000170\n"
    "000180,JOHNSON,DENISE,L,808 SOUTH GRAND AVENUE,SPRINGFIELD IL 62703,830319,,\n"
    "000181,JOHNSON,MARCUS,,808 SOUTH GRAND AVENUE,SPRINGFIELD IL 62703,100808,,000180\n"
    "000182,JOHNSON,MAYA,,808 SOUTH GRAND AVENUE,SPRINGFIELD IL 62703,130127,,000180\n"
    "000190,KOWALSKI,STANLEY,J,1640 PEORIA ROAD,SPRINGFIELD IL 62702,480930,,\n"
    "000191,KOWALSKI,HELEN,M,1640 PEORIA ROAD,SPRINGFIELD IL 62702,500614,,000190\n"
    "000200,PATEL,RAJ,,55 CHATHAM ROAD,SPRINGFIELD IL 62704,770221,006030,\n"
    "000201,PATEL,PRIYA,,55 CHATHAM ROAD,SPRINGFIELD IL 62704,790710,006030,000200\n"
    "000202,PATEL,ARJUN,,55 CHATHAM ROAD,SPRINGFIELD IL 62704,110905,006030,000200\n"
    "000210,MILLER,SARAH,E,3 WOODLAND LANE,SHERMAN IL 62684,880412,,\n"
    "000211,MILLER,NOAH,,3 WOODLAND LANE,SHERMAN IL 62684,170622,,000210\n"
    "000220,BROWN,WILLIAM,H,920 NORTH 5TH STREET,SPRINGFIELD IL 62702,660108,,\n"
    "000221,BROWN,LINDA,,920 NORTH 5TH STREET,SPRINGFIELD IL 62702,671213,,000220\n"
    "000230,ANDERSON,KAREN,,14 LAKE SHORE DRIVE,SPRINGFIELD IL 62712,910504,,\n"
    "000231,ANDERSON,TYLER,,14 LAKE SHORE DRIVE,SPRINGFIELD IL 62712,190301,,000230\n"
    "000240,ROSSI,MARCO,A,600 EAST ADAMS STREET,SPRINGFIELD IL 62701,740816,,\n"
    "000241,ROSSI,GIULIA,,600 EAST ADAMS STREET,SPRINGFIELD IL 62701,760419,,000240\n"
    "000250,WASHINGTON,DOROTHY,,1720 SANGAMON AVENUE,SPRINGFIELD IL 62702,420711,,\n"
    "000251,WASHINGTON,GEORGE,,1720 SANGAMON AVENUE,SPRINGFIELD IL 62702,400227,,000250\n"
    "000260,FISCHER,ANNA,B,88 WEST JEFFERSON,SPRINGFIELD IL 62702,930901,,\n"
    "000261,FISCHER,KLAUS,,88 WEST JEFFERSON,SPRINGFIELD IL 62702,910115,,000260\n";

// Up to three procedure codes, with "" for a place not used. A code may stand twice and is then
// charged twice, as 04341 is. Each code must also be in kProcedures, or fee_of has no row to read.
struct Visit {
    const char* procedures[3];
};

// What a visit may hold, for the history's generator.
const Visit kVisits[] = {
    {{"00110", "01110", "00272"}}, {{"00150", "00210", ""}}, {{"01120", "01206", ""}},
    {{"02391", "", ""}},           {{"02140", "02150", ""}}, {{"00140", "00220", "09110"}},
    {{"02750", "02950", ""}},      {{"03330", "", ""}},      {{"04341", "04341", ""}},
    {{"04910", "", ""}},           {{"07140", "", ""}},      {{"01351", "01351", ""}},
    {{"00110", "01110", "00274"}}, {{"02330", "", ""}},      {{"00330", "", ""}},
};

// The fee of a code in cents, read from its row of kProcedures. The line feed in front of the key
// ties the match to the start of a row, and the heading row gives even the first code one. For
// 02750 the row found ends in ",1100.00"; what follows the last comma is parsed, giving 110000.
// The code must be in the table: neither the search nor the parse is checked.
long fee_of(const std::string& code) {
    std::string key = "\n" + code + ",";
    std::string all = kProcedures;
    size_t at = all.find(key);
    size_t end = all.find('\n', at + 1);
    std::string line = all.substr(at + 1, end - at - 1);
    std::string fee = line.substr(line.rfind(',') + 1);
    return *parse_decimal_amount(fee);
}

// Two years of visits for every family: charges of the visit's procedures,
// most visits paid the same day (some by insurance), a few adjustments.
std::string demo_queue() {
    struct Family {
        const char* holder;
        std::vector<const char*> members;
    };
    // Must be kept in step with kPatients: the holder is the chart that has no responsible_chart
    // there, and the members are the holder and the charts that name it. The holder's chart goes
    // into each queue record as the account.
    const Family families[] = {
        {"000123", {"000123", "000124", "000125", "000126"}},
        {"000130", {"000130", "000131", "000132", "000133"}},
        {"000140", {"000140", "000141", "000142"}},
        {"000150", {"000150", "000151", "000152"}},
        {"000160", {"000160", "000161", "000162"}},
        {"000170", {"000170", "000171", "000172"}},
        {"000180", {"000180", "000181", "000182"}},
        {"000190", {"000190", "000191"}},
        {"000200", {"000200", "000201", "000202"}},
        {"000210", {"000210", "000211"}},
        {"000220", {"000220", "000221"}},
        {"000230", {"000230", "000231"}},
        {"000240", {"000240", "000241"}},
        {"000250", {"000250", "000251"}},
        {"000260", {"000260", "000261"}},
    };
    // A fixed seed, so the program makes the same visits each time it is run. Each call of next
    // moves the one shared state on, so a call added, dropped or moved changes everything drawn
    // after it.
    unsigned seed = 1992;
    // A linear congruential generator on unsigned arithmetic, which wraps without harm. The shift
    // is done before the mask, so bits 16 to 30 are taken and the result runs from 0 to 32767; the
    // low bits of such a generator repeat too soon to be of use. From the seed 1992 the first
    // result is 20242.
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16 & 0x7fff; };
    std::string q;
    auto add = [&](const char* account, const std::string& date, char type, const char* patient,
                   const std::string& proc, long cents, char insurance) {
        // The fields are joined in the order of the queue's layout with nothing between them, and
        // the next record follows at once. Each piece must therefore have its full width: 6 for
        // the account, the date and the patient, 1 for the type, 5 for the procedure, 8 for the
        // amount and 1 for the insurance mark. One short piece would shift all the records behind
        // it.
        std::string r = std::string(account) + date + type + patient + proc +
                        encode_signed(cents, 8) + insurance;
        q += r;
    };
    // The queue comes out by year and then by family; within a family the dates are drawn at
    // random, so it is not in date order.
    for (const char* year : {"25", "26"})
        for (const Family& f : families) {
            // The first family visits often, so its history runs to pages.
            int visits = f.holder == std::string("000123") ? 14 : 3 + static_cast<int>(next() % 4);
            // Families other than the first get 3 to 6 visits in each year, since next() % 4 gives
            // 0 to 3.
            for (int v = 0; v < visits; ++v) {
                char date[8];
                // Days stop at 28, so the date exists in any month and no month lengths are
                // needed. Remainders 2 and 8 in year 25 give 250309, six digits and the null in
                // the 8 bytes of date.
                std::snprintf(date, sizeof date, "%s%02u%02u", year, 1 + next() % 12,
                              1 + next() % 28);
                const char* patient = f.members[next() % f.members.size()];
                const Visit& visit = kVisits[next() % std::size(kVisits)];
                long total = 0;
                // About one visit in three is insured; the mark goes on its charges and on its
                // payment, but not on an adjustment.
                bool insured = next() % 3 == 0;
                for (const char* proc : visit.procedures) {
                    if (!*proc) continue;
                    long fee = fee_of(proc);
                    total += fee;
                    add(f.holder, date, '1', patient, proc, fee, insured ? 'Y' : ' ');
                }
                // One draw settles the visit: 0 to 6 pays it in full, 7 and 8 leave it owing, and
                // 9 leaves it owing less a tenth. A visit of 00110, 01110 and 00272 comes to 45.00
                // + 90.00 + 40.00 = 175.00, so its adjustment is -17.50. A payment is written as a
                // positive amount and its type makes it a credit, while an adjustment carries its
                // own sign.
                unsigned pay = next() % 10;
                if (pay < 7) add(f.holder, date, '2', patient, "     ", total, insured ? 'Y' : ' ');
                if (pay == 9) add(f.holder, date, '3', patient, "     ", -total / 10, ' ');
            }
        }
    return q;
}

// Also cuts a string longer than n, so the result has exactly n characters in either case.
std::string padded(std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
}

}  // namespace

// Builds the practice in steps that rest on each other: the heading, the procedures and the
// patients first, then the queue, then the posting run that turns the queue into history. The
// first step to fail ends the command with 1, and the files written before it stay in the folder.
int cmd_demo(const Args& args) {
    if (args.size() != 1) {
        std::cerr << "usage: orvfile demo DIR\n";
        return 2;
    }
    fs::path dir(args[0]);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        std::cerr << "orvfile: cannot create " << dir.string() << ": " << ec.message() << "\n";
        return 1;
    }
    // Any file of the suite there (a queue, a year's history) is a
    // practice's, and the demo would write over it.
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        std::string name = e.path().filename().string();
        // Files with names the suite does not know may stay; only a suite file stops the demo.
        if (!suite_file_kind(name)) continue;
        std::cerr << "orvfile: " << dir.string() << " already holds " << name
                  << ", a practice's file; nothing was written\n";
        return 1;
    }
    // Returns 1 as well as printing, so that a step can report and leave the command in one
    // statement.
    auto fail = [&](const std::string& what) {
        std::cerr << "orvfile: " << what << "\n";
        return 1;
    };
    std::string r1 = padded("SPRINGFIELD FAMILY DENTISTRY", 40) +
                     padded("1200 WEST MONROE STREET", 40) + padded("SPRINGFIELD IL 62704", 40);
    // Made at full length and blank before the fields are put in, so whatever is not set below
    // reads as blanks.
    std::string r2(practice::kLength, ' ');
    practice::phone_area_code.put(r2, "217");
    practice::phone_exchange.put(r2, "555");
    practice::phone_number.put(r2, "0142");
    practice::posting_switch.put(r2, "X");
    // The heading goes out as one run of characters without separators: 3 x 40 = 120 in r1,
    // practice::kLength in r2, and 120 blanks.
    FileStatus st =
        io::replace_file((dir / "STATIC.DAT").string(), r1 + r2 + std::string(120, ' '));
    if (!st.success()) return fail("STATIC.DAT: " + st.describe());
    ImportOutcome procs = import_procedures(dir.string(), "procedures", kProcedures, false, 2026);
    if (!procs.error.empty()) return fail(procs.error);
    ImportOutcome people = import_patients(dir.string(), "patients", kPatients, false, 2026);
    if (!people.error.empty()) return fail(people.error);

    // Written whole and directly, without an importer; the records are already in the queue's
    // layout.
    st = io::replace_file((dir / kQueueName).string(), demo_queue());
    if (!st.success()) return fail("ARTRANS.DAT: " + st.describe());
    VirtualTerminal term;
    // The posting run has nobody at the keyboard here.
    term.set_interactive(false);
    // The clock stands at the last day of 1926 or 2026 as its two digits are read, later than any
    // visit, since those end at 261228. The run's date thus does not depend on the day the demo is
    // made.
    ManualClock clock("261231", "09000000");
    // What the run prints goes to a file in the demo's own folder, not to the printer that
    // ORVANTIC_LPT1 names.
    PrintDevice printer((dir / "LPT1.PRN").string());
    Runtime rt(term, clock, printer, dir.string(), [](const std::string&) { return 0; });
    PostingSummary posted;
    if (!post_queue(rt, posted)) return fail("posting the demo history: " + rt.last_words);
    std::cout << "orvfile: demo practice made in " << dir.string() << ": " << procs.imported
              << " procedures, " << people.imported << " patients, " << posted.posted
              << " history entries\n";
    return 0;
}

}  // namespace orv::tools
