#include "bench/workload.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <stdexcept>

#include "records/amount.h"

namespace orv::bench {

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
        unsigned day = rng() % 336;
        size_t lines = std::min<size_t>(n - i, 2 + rng() % 5);
        for (size_t l = 0; l < lines; ++l, ++i) {
            unsigned r = rng() % 10;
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
void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}
}  // namespace

void sqlite_insert_floor(size_t n, const std::string& db_path) {
    sqlite3* db = nullptr;
    check(sqlite3_open(db_path.c_str(), &db), db, "open");
    check(sqlite3_exec(db,
                       "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; "
                       "PRAGMA cache_size=-16384;"
                       "CREATE TABLE records(key BLOB PRIMARY KEY, record BLOB NOT NULL) "
                       "WITHOUT ROWID; BEGIN;",
                       nullptr, nullptr, nullptr),
          db, "create");
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO records(key, record) VALUES(?1, ?2)", -1, &insert,
                             nullptr),
          db, "prepare");
    char rec[96];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(rec, sizeof rec, "%06zu%06zu1%02zu%06zu011100000100  %25s", i / 200,
                      250101 + i % 200 / 4, i % 4 + 1, i / 200, "");
        sqlite3_bind_blob(insert, 1, rec, 15, SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert, 2, rec, 60, SQLITE_TRANSIENT);
        check(sqlite3_step(insert), db, "insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
}

}  // namespace orv::bench
