// A plain posting program for the benchmark to measure the suite's run
// against: what a careful programmer would write with SQLite alone. It
// reads the queue (ARTRANS.DAT) of the current folder, sorts it by year,
// account and date (queue order among equals), and files every
// transaction into HISTRYyy.DAT with prepared statements, one transaction
// per year file, at SQLite's default settings: a header and a trailer for
// an account new to the year, the lowest free sequence number from "01"
// on, then empties the queue. No seals, no journal, no lock: only the
// history the suite's run writes, so that the benchmark can check both
// wrote the same records.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

constexpr size_t kQueueRecord = 33;
constexpr size_t kHistoryRecord = 60;
constexpr size_t kKey = 15;
constexpr std::string_view kEmptyQueue = "000000000000                     ";

[[noreturn]] void fail(sqlite3* db, const char* what) {
    std::fprintf(stderr, "sqlite_posting: %s: %s\n", what, db ? sqlite3_errmsg(db) : "");
    std::exit(1);
}

void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(db, sql);
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) fail(db, sql);
    return stmt;
}

bool passed_over(std::string_view r) {
    std::string_view account = r.substr(0, 6), date = r.substr(6, 6);
    return account == "000000" || account == "999999" || date == "000000" || date == "999999";
}

// One year's history file, open with its transaction begun.
class YearFile {
  public:
    explicit YearFile(const std::string& year) {
        std::string name = "HISTRY" + year + ".DAT";
        if (sqlite3_open(name.c_str(), &db_) != SQLITE_OK) fail(db_, "open");
        exec(db_,
             "CREATE TABLE IF NOT EXISTS records(key BLOB PRIMARY KEY, record BLOB NOT NULL) "
             "WITHOUT ROWID; BEGIN;");
        find_ = prepare(db_, "SELECT 1 FROM records WHERE key = ?1");
        insert_ = prepare(db_, "INSERT INTO records(key, record) VALUES(?1, ?2)");
    }
    ~YearFile() {
        sqlite3_finalize(find_);
        sqlite3_finalize(insert_);
        exec(db_, "COMMIT;");
        sqlite3_close(db_);
    }
    YearFile(const YearFile&) = delete;
    YearFile& operator=(const YearFile&) = delete;

    bool has(std::string_view key) {
        sqlite3_bind_blob(find_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        int rc = sqlite3_step(find_);
        sqlite3_reset(find_);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail(db_, "read");
        return rc == SQLITE_ROW;
    }
    void write(std::string_view record) {
        sqlite3_bind_blob(insert_, 1, record.data(), kKey, SQLITE_STATIC);
        sqlite3_bind_blob(insert_, 2, record.data(), static_cast<int>(record.size()),
                          SQLITE_STATIC);
        int rc = sqlite3_step(insert_);
        sqlite3_reset(insert_);
        if (rc != SQLITE_DONE) fail(db_, "write");
    }

    void post(std::string_view r) {
        std::string account(r.substr(0, 6));
        std::string header = account + "000000000";
        if (!has(header)) {
            write(header + std::string(32, '0') + std::string(13, ' '));
            write(account + "999999999" + std::string(40, '0') + std::string(5, ' '));
        }
        std::string record(r.substr(0, 13));
        record += "01";
        // The lowest free sequence; after "99" comes "00", and then the
        // account, date and type are full.
        for (int tried = 0; has(std::string_view(record).substr(0, kKey)); ++tried) {
            if (tried == 99) {
                std::fprintf(stderr, "sqlite_posting: no free sequence for %.13s\n", r.data());
                std::exit(1);
            }
            int next = ((record[13] - '0') * 10 + (record[14] - '0') + 1) % 100;
            record[13] = static_cast<char>('0' + next / 10);
            record[14] = static_cast<char>('0' + next % 10);
        }
        record += r.substr(13, 20);
        record.append(kHistoryRecord - record.size(), ' ');
        write(record);
    }

  private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* find_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
};

}  // namespace

int main() {
    std::ifstream in("ARTRANS.DAT", std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "sqlite_posting: cannot read ARTRANS.DAT\n");
        return 1;
    }
    std::string queue((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (queue.size() % kQueueRecord != 0) {
        std::fprintf(stderr, "sqlite_posting: ARTRANS.DAT is not whole records\n");
        return 1;
    }
    std::vector<std::string_view> sorted;
    sorted.reserve(queue.size() / kQueueRecord);
    for (size_t at = 0; at < queue.size(); at += kQueueRecord)
        sorted.emplace_back(queue.data() + at, kQueueRecord);
    // Year first (the date's first two digits), then account, then date.
    auto sort_key = [](std::string_view r) {
        return std::tuple(r.substr(6, 2), r.substr(0, 6), r.substr(6, 6));
    };
    std::stable_sort(sorted.begin(), sorted.end(), [&](std::string_view a, std::string_view b) {
        return sort_key(a) < sort_key(b);
    });
    std::string open_year;
    std::unique_ptr<YearFile> file;
    for (std::string_view r : sorted) {
        if (passed_over(r)) continue;
        std::string year(r.substr(6, 2));
        if (year != open_year) {
            file.reset();
            file = std::make_unique<YearFile>(year);
            open_year = year;
        }
        file->post(r);
    }
    file.reset();
    std::ofstream out("ARTRANS.DAT", std::ios::binary | std::ios::trunc);
    out << kEmptyQueue;
    return out.flush() ? 0 : 1;
}
