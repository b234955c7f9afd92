// orvfile on a large practice, beside SQLite floors for the same rows:
// importing 100,000 patients, loading, dumping and exporting 1,000,000
// history records. The practice it leaves is the interactive benchmarks' one.
#include <filesystem>
#include <stdexcept>

#include "bench/benchmarks.h"
#include "bench/child_process.h"
#include "bench/workload.h"
#include "records/layouts.h"
#include "runtime/storage/posix_io.h"

namespace orv::bench {

namespace fs = std::filesystem;

namespace {

// Calls once runs times, one after another, and keeps every run's seconds, so that a median can be
// taken later, but only the highest peak memory. The row is returned and not printed, which lets
// the caller set a ratio first. The callers that wrap their run in must throw on a failed run, and
// then no row comes back at all.
Row measured_row(const std::string& name, size_t size, int runs,
                 const std::function<Measured()>& once) {
    Row row(name, size);
    for (int i = 0; i < runs; ++i) {
        Measured m = once();
        row.seconds.push_back(m.seconds);
        row.peak_kib = std::max(row.peak_kib, m.peak_kib);
    }
    return row;
}

// Writes the tables in the form main's --floor-tables reads back: fields joined by colons, tables
// by commas. Tables {10, 80, 5} and {10, 90, 6} give "10:80:5,10:90:6". The parser steps over
// exactly one character after each number, so a space or a doubled separator would break it.
std::string floor_tables_arg(const std::vector<FloorTable>& tables) {
    std::string s;
    // The comma goes before each table but the first, when s is still empty, so none trails at the
    // end.
    for (const FloorTable& t : tables)
        s += (s.empty() ? "" : ",") + std::to_string(t.rows) + ":" +
             std::to_string(t.record_length) + ":" + std::to_string(t.key_length);
    return s;
}

}  // namespace

// Leaves practice filled for bench_interactive, which main calls afterwards on the same folder.
// The folder must not already hold the copied files, since fs::copy_file throws when its target
// exists.
void bench_orvfile(const BenchEnv& env, size_t patients, size_t history_records,
                   const std::string& practice, int runs) {
    ScratchDir inputs(env);
    must(io::replace_file(inputs.file("patients.csv"), patients_csv(patients)));
    // bench_interactive labels its history rows with the same 998 and opens year 26, so a change
    // here has to be made there too.
    must(io::replace_file(inputs.file("history.txt"), history_lines(history_records, "26", 998)));

    // Patients: three files of as many rows each.
    std::vector<FloorTable> patient_tables = {{patients, patient::kLength, 5},
                                              {patients, patchart::kLength, 6},
                                              {patients, patname::kLength, 13}};
    // Each run gets a new folder, so the inserts start from nothing every time. Making and
    // removing it falls outside run_measured and does not enter the seconds.
    Row floor = measured_row("floor: the same rows, one SQLite txn each", patients, runs, [&] {
        ScratchDir dir(env);
        return must(run_measured({env.bin("orv_bench"), "--floor-tables",
                                  floor_tables_arg(patient_tables), "."},
                                 dir.path()),
                    dir.path(), "the floor");
    });
    Row import = measured_row("orvfile import-patients", patients, runs, [&] {
        ScratchDir dir(env);
        return must(
            run_measured({env.bin("orvfile"), "import-patients", inputs.file("patients.csv")},
                         dir.path()),
            dir.path(), "orvfile import-patients");
    });
    import.ratio = import.median() / floor.median();
    print_row(floor);
    print_row(import);
    // Its peak memory as the practice grows: the rows are checked in one
    // pass and written in a second, so only the CSV itself grows with it.
    for (size_t n : {size_t{10'000}, size_t{50'000}, size_t{99'999}}) {
        // Written once per size, outside the timed step, and shared by all runs of that size. The
        // largest size is the last slot PATIENT.DAT has.
        ScratchDir csv(env);
        must(io::replace_file(csv.file("patients.csv"), patients_csv(n)));
        print_row(measured_row("orvfile import-patients, its peak memory", n, runs, [&] {
            ScratchDir dir(env);
            return must(
                run_measured({env.bin("orvfile"), "import-patients", csv.file("patients.csv")},
                             dir.path()),
                dir.path(), "orvfile import-patients");
        }));
    }

    // Serves twice: for the insert floor of the load, and below to build the database that the
    // read floor scans.
    std::vector<FloorTable> history_table = {{history_records, history::kLength, 15}};
    Row load_floor =
        measured_row("floor: sorted inserts, one SQLite txn", history_records, runs, [&] {
            ScratchDir dir(env);
            return must(run_measured({env.bin("orv_bench"), "--floor-tables",
                                      floor_tables_arg(history_table), "."},
                                     dir.path()),
                        dir.path(), "the floor");
        });
    // The records reach load through run_measured's third argument; the command line names only
    // the file to fill.
    Row load = measured_row("orvfile load HISTRYyy.DAT", history_records, runs, [&] {
        ScratchDir dir(env);
        return must(run_measured({env.bin("orvfile"), "load", "HISTRY26.DAT"}, dir.path(),
                                 inputs.file("history.txt")),
                    dir.path(), "orvfile load");
    });
    // A ratio above 1 means orvfile was slower: medians of 3 s against 2 s give 1.5.
    load.ratio = load.median() / load_floor.median();
    print_row(load_floor);
    print_row(load);

    // The practice the interactive benchmarks use, made once with orvfile.
    fs::create_directories(practice);
    must(run_measured({env.bin("orvfile"), "demo", practice + "/demo"}, practice), practice,
         "orvfile demo");
    // Only these three come from the demo; patients and history are made from the large inputs
    // below.
    for (const char* f : {"STATIC.DAT", "PROCEDUR.DAT", "ARTRANS.DAT"})
        fs::copy_file(practice + "/demo/" + f, practice + "/" + f);
    // Not timed: the measurement is dropped, and must is there to stop the benchmark if the step
    // fails.
    must(run_measured({env.bin("orvfile"), "import-patients", inputs.file("patients.csv")},
                      practice),
         practice, "orvfile import-patients");
    must(run_measured({env.bin("orvfile"), "load", "HISTRY26.DAT"}, practice,
                      inputs.file("history.txt")),
         practice, "orvfile load");

    // Built once, outside the measured step, because the scans only read it. It has to live until
    // the read floor has run.
    ScratchDir floor_db(env);
    must(
        run_measured({env.bin("orv_bench"), "--floor-tables", floor_tables_arg(history_table), "."},
                     floor_db.path()),
        floor_db.path(), "the floor");
    // The yardstick for every row from here on: dump, export, day sheet, first posting and check
    // are all divided by its median.
    Row read_floor =
        measured_row("floor: one SQLite scan in key order", history_records, runs, [&] {
            return must(
                run_measured({env.bin("orv_bench"), "--floor-read", "floor0.db"}, floor_db.path()),
                floor_db.path(), "the read floor");
        });
    Row dump = measured_row("orvfile dump HISTRYyy.DAT", history_records, runs, [&] {
        return must(run_measured({env.bin("orvfile"), "dump", "HISTRY26.DAT"}, practice), practice,
                    "orvfile dump");
    });
    dump.ratio = dump.median() / read_floor.median();
    print_row(read_floor);
    print_row(dump);
    // The accountant's export of the same year, record by record.
    Row exported = measured_row("orvfile export HISTRYyy.DAT --csv", history_records, runs, [&] {
        return must(run_measured({env.bin("orvfile"), "export", "HISTRY26.DAT", "--csv"}, practice),
                    practice, "orvfile export");
    });
    exported.ratio = exported.median() / read_floor.median();
    print_row(exported);

    // Closing the day reads the year's file once; ratio against the scan.
    Row sheet = measured_row("orvfile daysheet over HISTRYyy.DAT", history_records, runs, [&] {
        // The date lies in year 26, the one year of history this practice was loaded with.
        return must(run_measured({env.bin("orvfile"), "daysheet", "--date", "06/15/26"}, practice),
                    practice, "orvfile daysheet");
    });
    sheet.ratio = sheet.median() / read_floor.median();
    print_row(sheet);

    // A file from before seals: the first posting run into it seals every
    // record it holds (once), and check then verifies them all.
    ScratchDir sealed(env);
    // Working on a copy keeps the posting out of the practice that bench_interactive uses next.
    for (const char* f : {"STATIC.DAT", "HISTRY26.DAT"})
        fs::copy_file(practice + "/" + f, sealed.file(f));
    // A queue of a single record, 24 + 8 + 1 = 33 characters, so that the time goes into the
    // history already there and hardly into posting.
    must(io::replace_file(sealed.file("ARTRANS.DAT"),
                          std::string("000123260615100012301110") + "00009000" + " "));
    // One run whatever runs says: a second would find the records already sealed and measure
    // something else.
    Row first = measured_row("first posting into it: all sealed once", history_records, 1, [&] {
        return must(run_measured({env.bin("KLV03014")}, sealed.path()), sealed.path(),
                    "the first sealing posting run");
    });
    first.ratio = first.median() / read_floor.median();
    print_row(first);
    // Has to follow the posting above, which seals the records that check reads here.
    Row check = measured_row("orvfile check of the sealed file", history_records, runs, [&] {
        Measured m = run_measured({env.bin("orvfile"), "check"}, sealed.path());
        m.exit_code = 0;  // the folder has no patient files: check says so, as it should
        return m;
    });
    check.ratio = check.median() / read_floor.median();
    print_row(check);
}

}  // namespace orv::bench
