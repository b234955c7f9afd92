/*
 * Makes the benchmark's input data and does the plain SQLite work that the suite's programs are
 * timed against. The generators build queues, patient lists and history listings in memory from
 * fixed seeds or plain counting. The floor functions fill or read a table named records, with all
 * inserts to a file inside one transaction, and check turns an SQLite error into an exception.
 * rows_added and insert_rows_floor share a layout: each row is its key followed directly by its
 * record, with no separator.
 */
#include "bench/workload.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "records/amount.h"

namespace orv::bench {

// Builds n records of 33 bytes: account 6, date 6, type 1, a number of 6, a code of 5, amount 8
// and a flag. bench_posting cuts out account and year by these offsets, so a change to the layout
// must reach it too. Accounts come in random order and can return later in the queue.
std::string posting_queue(size_t n, uint32_t seed) {
    constexpr unsigned kAccounts = 5000;
    std::mt19937 rng(seed);
    std::string q;
    q.reserve(n * 33);
    char rec[96];
    // The queue as walkouts leave it: one account and day at a time, a few
    // charges, now and then a payment or an adjustment, over two years.
    for (size_t i = 0; i < n;) {
        unsigned account = 1 + rng() % kAccounts;
        unsigned year = 25 + rng() % 2;
        // 336 is 12 months of 28 days, so every date exists in any month: 335 gives month 12, day
        // 28.
        unsigned day = rng() % 336;
        // Two to six lines for one account and day, cut short at the end so that exactly n records
        // come out.
        size_t lines = std::min<size_t>(n - i, 2 + rng() % 5);
        for (size_t l = 0; l < lines; ++l, ++i) {
            unsigned r = rng() % 10;
            // The first line is always type 1; later ones are type 1 six times in ten, 2 three
            // times and 3 once. Types 2 and 3 carry negative amounts.
            char type = l == 0 || r < 6 ? '1' : r < 9 ? '2' : '3';
            long cents = 500 + static_cast<long>(rng() % 50000);
            std::string amount = encode_signed(type == '1' ? cents : -cents, 8);
            std::snprintf(
                rec, sizeof rec, "%06u%02u%02u%02u%c%06u%s%s%c", account, year, 1 + day / 28,
                1 + day % 28, type, account + static_cast<unsigned>(rng() % 3),
                type == '1' ? "01110" : "     ", amount.c_str(), rng() % 4 == 0 ? 'Y' : ' ');
            q.append(rec, 33);
        }
    }
    return q;
}

namespace {
// Stepping an insert ends in SQLITE_DONE and the other calls in SQLITE_OK, so both pass.
// SQLITE_ROW would throw, which is why the reading loops test their steps themselves.
void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}
}  // namespace

namespace {
// A table with the suite's schema, syncs and cache, SQLite's own page size
// unless one is given, and its transaction begun; an existing one is
// opened as it is.
sqlite3* open_floor_db(const std::string& path, size_t page_size = 0, bool create = true) {
    sqlite3* db = nullptr;
    check(sqlite3_open(path.c_str(), &db), db, "open");
    std::string sql = page_size ? "PRAGMA page_size=" + std::to_string(page_size) + ";" : "";
    // A negative cache size counts KiB, here 16 MiB. The journal and sync settings cannot be
    // changed inside a transaction, so BEGIN comes last; the caller commits and closes.
    sql += "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA cache_size=-16384;";
    if (create)
        sql += "CREATE TABLE records(key BLOB PRIMARY KEY, record BLOB NOT NULL) WITHOUT ROWID;";
    check(sqlite3_exec(db, (sql + "BEGIN;").c_str(), nullptr, nullptr, nullptr), db, "create");
    return db;
}
}  // namespace

// With between at 0 it makes a new table; otherwise it adds to a table that already holds that
// many rows of this same pattern. Then rows must not exceed between: 200 rows over 100 would give
// j 0 and 1 the same i, and the second insert would fail on the primary key.
void sqlite_insert_floor(const PostingFloor& floor, const std::string& db_path) {
    sqlite3* db = open_floor_db(db_path, floor.page_size, floor.between == 0);
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO records(key, record) VALUES(?1, ?2)", -1, &insert,
                             nullptr),
          db, "prepare");
    char rec[96];
    // Accounts of 200 records, four a day. Rows put in between take the
    // next four numbers of a day, spread evenly over the whole table, so
    // they land all through it as a second posting run's do.
    for (size_t j = 0; j < floor.rows; ++j) {
        // Scales j to a position in the existing table: with 10 rows between 1000, j = 3 gives i =
        // 300, which is account 000001, day 250126. Positions rise with j, so the inserts stay in
        // key order.
        size_t i = floor.between ? j * floor.between / floor.rows : j;
        // The first fill uses sequences 1 to 4 and the rows in between 5 to 8, so the two sets
        // never share a key.
        size_t sequence = i % 4 + (floor.between ? 5 : 1);
        // The first 15 bytes are the key: account 6, day 6, the digit 1 and sequence 2. The
        // padding brings the record to the 60 bytes bound below.
        std::snprintf(rec, sizeof rec, "%06zu%06zu1%02zu%06zu011100000100  %25s", i / 200,
                      250101 + i % 200 / 4, sequence, i / 200, "");
        sqlite3_bind_blob(insert, 1, rec, 15, SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert, 2, rec, 60, SQLITE_TRANSIENT);
        check(sqlite3_step(insert), db, "insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
}

size_t page_size_of(const std::string& db_path) {
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db, "open");
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &stmt, nullptr), db, "prepare");
    size_t size =
        sqlite3_step(stmt) == SQLITE_ROW ? static_cast<size_t>(sqlite3_column_int(stmt, 0)) : 0;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return size;
}

// Copies in key order, so each row lands at the end of the new table's tree. The target must not
// have a records table yet, or CREATE TABLE fails. DETACH waits for the COMMIT because SQLite
// refuses it while a transaction is open.
void copy_to_plain_table(const std::string& from, const std::string& to) {
    sqlite3* db = nullptr;
    check(sqlite3_open(to.c_str(), &db), db, "open");
    std::string sql =
        "CREATE TABLE records(key BLOB PRIMARY KEY, record BLOB NOT NULL) WITHOUT ROWID;"
        "ATTACH '" +
        from +
        "' AS suite;"
        "BEGIN; INSERT INTO records SELECT key, record FROM suite.records ORDER BY key; COMMIT;"
        "DETACH suite;";
    check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, "copy");
    sqlite3_close(db);
}

// Returns the rows whose key is only in after, in key order. Old keys A, C against new A, B, C
// leave B. A key found in both is passed over even if its record differs.
std::string rows_added(const std::string& before, const std::string& after) {
    auto scan = [](const std::string& path, sqlite3*& db, sqlite3_stmt*& stmt) {
        check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db, "open");
        check(sqlite3_prepare_v2(db, "SELECT key, record FROM records ORDER BY key", -1, &stmt,
                                 nullptr),
              db, "prepare");
    };
    auto text = [](sqlite3_stmt* stmt, int column) {
        return std::string_view(static_cast<const char*>(sqlite3_column_blob(stmt, column)),
                                static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
    };
    sqlite3 *old_db = nullptr, *new_db = nullptr;
    sqlite3_stmt *old_rows = nullptr, *new_rows = nullptr;
    scan(before, old_db, old_rows);
    scan(after, new_db, new_rows);
    // Both in key order: a merge that keeps what only the later file has.
    std::string added;
    // Once the old file runs out, this flag keeps its finished statement from being read again;
    // every later new row is then kept.
    bool old_left = sqlite3_step(old_rows) == SQLITE_ROW;
    while (sqlite3_step(new_rows) == SQLITE_ROW) {
        // Points into SQLite's memory and is valid only until new_rows steps again. string_view
        // compares bytes as unsigned, the same order SQLite gives blobs.
        std::string_view key = text(new_rows, 0);
        while (old_left && text(old_rows, 0) < key) old_left = sqlite3_step(old_rows) == SQLITE_ROW;
        if (old_left && text(old_rows, 0) == key) continue;
        added += key;
        added += text(new_rows, 1);
    }
    sqlite3_finalize(old_rows);
    sqlite3_finalize(new_rows);
    sqlite3_close(old_db);
    sqlite3_close(new_db);
    return added;
}

void insert_rows_floor(const std::string& db_path, const std::string& rows, bool suite_settings) {
    // This setting holds for the whole process and is accepted only before SQLite is initialised,
    // so it must come before the first open.
    if (suite_settings) sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3* db = nullptr;
    check(sqlite3_open(db_path.c_str(), &db), db, "open");
    if (suite_settings)
        check(sqlite3_exec(db, "PRAGMA synchronous=FULL; PRAGMA cache_size=-16384;", nullptr,
                           nullptr, nullptr),
              db, "settings");
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO records(key, record) VALUES(?1, ?2)", -1, &insert,
                             nullptr),
          db, "prepare");
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    // 15 bytes of key and 60 of record make 75 a row, so the records given to rows_added must be
    // exactly 60 bytes. The loop ignores a tail shorter than one row.
    constexpr size_t kKey = 15, kRow = kKey + 60;
    for (size_t at = 0; at + kRow <= rows.size(); at += kRow) {
        sqlite3_bind_blob(insert, 1, rows.data() + at, kKey, SQLITE_STATIC);
        sqlite3_bind_blob(insert, 2, rows.data() + at + kKey, kRow - kKey, SQLITE_STATIC);
        check(sqlite3_step(insert), db, "insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
}

}  // namespace orv::bench

namespace orv::bench {

namespace {
// Writes a counter over the start of a record of x's. key_length must be at most 15 and no more
// than record_length, and rows at most ten to the power of key_length, since a repeated key fails
// the insert.
void insert_sorted(sqlite3* db, size_t rows, size_t record_length, size_t key_length) {
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO records(key, record) VALUES(?1, ?2)", -1, &insert,
                             nullptr),
          db, "prepare");
    std::string rec(record_length, 'x');
    char key[32];
    for (size_t i = 0; i < rows; ++i) {
        std::snprintf(key, sizeof key, "%015zu", i);
        // Takes the last key_length digits of the 15: with a length of 6, row 42 puts 000042 at
        // the front, and the record keeps its length.
        rec.replace(0, std::min(key_length, rec.size()),
                    key + 15 - std::min<size_t>(key_length, 15));
        sqlite3_bind_blob(insert, 1, rec.data(), static_cast<int>(key_length), SQLITE_STATIC);
        sqlite3_bind_blob(insert, 2, rec.data(), static_cast<int>(rec.size()), SQLITE_STATIC);
        check(sqlite3_step(insert), db, "insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
}
}  // namespace

// Each table gets a file of its own, floor0.db, floor1.db and so on, with its own transaction and
// SQLite's default page size. The files must not hold a records table beforehand.
void sqlite_insert_floor(const std::vector<FloorTable>& tables, const std::string& folder) {
    for (size_t t = 0; t < tables.size(); ++t) {
        sqlite3* db = open_floor_db(folder + "/floor" + std::to_string(t) + ".db");
        insert_sorted(db, tables[t].rows, tables[t].record_length, tables[t].key_length);
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
        sqlite3_close(db);
    }
}

void sqlite_read_floor(const std::string& db_path) {
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db, "open");
    sqlite3_stmt* scan = nullptr;
    check(
        sqlite3_prepare_v2(db, "SELECT key, record FROM records ORDER BY key", -1, &scan, nullptr),
        db, "prepare");
    size_t bytes = 0;
    while (sqlite3_step(scan) == SQLITE_ROW)
        bytes += static_cast<size_t>(sqlite3_column_bytes(scan, 1));
    sqlite3_finalize(scan);
    sqlite3_close(db);
    // An empty table would otherwise pass as a very fast floor.
    if (bytes == 0) throw std::runtime_error("the read floor found no rows");
}

// Gives a heading and one fixed patient, then n - 1 generated ones with charts from 100001 up. The
// generator's seed is fixed.
std::string patients_csv(size_t n) {
    static const char* kFirst[] = {
        "JOHN", "MARY",  "JAMES", "LINDA", "ROBERT", "SUSAN", "MICHAEL", "KAREN", "DAVID", "NANCY",
        "PAUL", "HELEN", "MARK",  "ANNA",  "GEORGE", "ROSA",  "KEVIN",   "GRACE", "LUIS",  "EMILY"};
    static const char* kSyllables[] = {"AN",  "BER", "CO", "DA",  "EL",  "FI", "GAR", "HO",  "IN",
                                       "JO",  "KAL", "LE", "MO",  "NOR", "OS", "PE",  "QUI", "RO",
                                       "SAN", "TO",  "UL", "VAN", "WE",  "YO", "ZE"};
    std::mt19937 rng(7);
    std::string csv =
        "chart_number,last_name,first_name,middle_initial,address_line_1,"
        "address_line_2,birth_date,account_number,responsible_chart\n"
        "000123,SMITH,JOHN,Q,12 ELM STREET,SPRINGFIELD IL 62701,540316,,\n";
    char line[256];
    for (size_t i = 1; i < n; ++i) {
        size_t chart = 100000 + i;
        // Families of up to four: the first member is the holder.
        size_t holder = chart - (i % 4);
        // Chart 100006 has the holder 100004, but charts 100001 to 100003 would point to 100000,
        // which is not in the list, so each of them is its own holder.
        if (holder <= 100000) holder = chart;
        // Built from the holder's chart so that a family shares its name: 100004 picks syllables
        // 1, 0 and 15, BERANPE. The street number below follows the holder as well.
        std::string last = std::string(kSyllables[(holder / 4) % 25]) +
                           kSyllables[(holder / 100) % 25] + kSyllables[(holder / 2500) % 25];
        std::snprintf(line, sizeof line,
                      "%06zu,%s,%s,%c,%zu MAIN STREET,SPRINGFIELD IL 62704,%02u%02u%02u,,%06zu\n",
                      chart, last.c_str(), kFirst[rng() % 20], static_cast<char>('A' + rng() % 26),
                      holder % 9000 + 1, static_cast<unsigned>(40 + rng() % 60),
                      static_cast<unsigned>(1 + rng() % 12), static_cast<unsigned>(1 + rng() % 28),
                      holder == chart ? size_t{0} : holder);
        csv += line;
    }
    return csv;
}

// Writes records of 60 bytes plus a newline, account 000123 first and then accounts from 100001
// up. The whole block of 000123 is written even if it is longer than lines. year must be two
// characters to keep the key at 15.
std::string history_lines(size_t lines, const std::string& year, size_t entries_of_123) {
    std::string out;
    out.reserve(lines * 61);
    auto add = [&](const std::string& rec) {
        out += rec;
        // rec must not be longer than 60, or the unsigned subtraction wraps round.
        out.resize(out.size() + (60 - rec.size()), ' ');
        out += '\n';
    };
    auto header = [&](const std::string& a) { add(a + "000000000" + std::string(32, '0')); };
    auto trailer = [&](const std::string& a) { add(a + "999999999" + std::string(40, '0')); };
    char rec[96];
    // An account's header, count entries and trailer: the lines written.
    auto entries = [&](const std::string& account, size_t count) {
        header(account);
        for (size_t e = 0; e < count; ++e) {
            unsigned day = static_cast<unsigned>(e / 3);  // three a day, 01-03
            // Entry 5 falls on 0102 with sequence 03. After 1008 entries the dates start over and
            // the sequence rises by 3, so keys stay distinct but no longer ascend. The sequence
            // fits its two digits below 33264 entries.
            std::snprintf(rec, sizeof rec, "%s%s%02u%02u%c%02zu%s%s%s%c", account.c_str(),
                          year.c_str(), 1 + day / 28 % 12, 1 + day % 28, '1',
                          e % 3 + 1 + day / 336 * 3, account.c_str(), "01110", "00004500", ' ');
            add(rec);
        }
        trailer(account);
        return count + 2;
    };
    size_t written = entries("000123", entries_of_123);
    for (size_t a = 100001; written < lines; ++a) {
        // Header and trailer take two of the lines left: with 11 left, 9 entries fill them
        // exactly. With one left, both are still written, one line over.
        size_t count = std::min<size_t>(10, lines - written > 2 ? lines - written - 2 : 0);
        written += entries(std::to_string(a), count);
    }
    return out;
}

// std::exit does not unwind the stack, so destructors of the callers' locals, such as a
// ScratchDir, do not run.
void must(const FileStatus& st) {
    if (st.success()) return;
    std::fprintf(stderr, "orv_bench: %s\n", st.describe().c_str());
    std::exit(1);
}

}  // namespace orv::bench
