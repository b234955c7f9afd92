// The programs on a practice server: posting runs of the real KLV03014
// into a PostgreSQL database (a private server on a Unix socket, started
// for the benchmark) beside the floor of plain PostgreSQL taking the same
// rows, COPY into a table with the same key in one transaction; and the
// interactive steps over the socket.
#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

#include "bench/benchmarks.h"
#include "bench/child_process.h"
#include "bench/workload.h"
#include "records/suite_files.h"
#include "runtime/engine_choice.h"
#include "runtime/storage/engine.h"
#include "runtime/storage/posix_io.h"
#include "tools/commands.h"

namespace orv::bench {
namespace {

void exec(PGconn* c, const std::string& sql) {
    PGresult* r = PQexec(c, sql.c_str());
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    std::string why = PQresultErrorMessage(r);
    PQclear(r);
    if (!ok) throw std::runtime_error(sql + ": " + why);
}

void put_int(std::string& out, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// Binary COPY rows (header, rows and end already in data) into a table.
void copy_in(PGconn* c, const std::string& table, const std::string& data, const char* what) {
    PQclear(PQexec(c, ("COPY " + table + " FROM STDIN (FORMAT binary)").c_str()));
    PQputCopyData(c, data.data(), static_cast<int>(data.size()));
    PQputCopyEnd(c, nullptr);
    while (PGresult* done = PQgetResult(c)) {
        bool ok = PQresultStatus(done) == PGRES_COMMAND_OK;
        PQclear(done);
        if (!ok) throw std::runtime_error(std::string(what) + ": " + PQerrorMessage(c));
    }
}

// The floor: the history rows the run writes (each transaction under its
// key), by COPY into a table keyed as a history file, in one transaction.
double copy_floor(const std::string& setting, const std::string& queue, const std::string& table) {
    PGconn* c = PQconnectdb(setting.c_str());
    if (PQstatus(c) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c));
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    exec(c, "DROP TABLE IF EXISTS " + table);
    exec(c, "CREATE TABLE " + table + "(key bytea PRIMARY KEY, record bytea NOT NULL)");
    std::string data("PGCOPY\n\xff\r\n\0", 11);
    put_int(data, 0, 4);
    put_int(data, 0, 4);
    std::map<std::string, int> sequence;
    for (size_t at = 0; at + 33 <= queue.size(); at += 33) {
        std::string key = queue.substr(at, 13);
        char seq[8];
        std::snprintf(seq, sizeof seq, "%02d", ++sequence[key] % 100);
        key += seq;
        std::string record = key + queue.substr(at + 13, 20);
        record.resize(60, ' ');
        put_int(data, 2, 2);
        put_int(data, 15, 4);
        data += key;
        put_int(data, 60, 4);
        data += record;
    }
    put_int(data, 0xffff, 2);
    auto start = std::chrono::steady_clock::now();
    exec(c, "BEGIN");
    copy_in(c, table, data, "floor COPY");
    exec(c, "COMMIT");
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    exec(c, "DROP TABLE " + table);
    PQfinish(c);
    return seconds;
}

// The night's floor: the rows a night writes (each under a sequence number
// no first run reaches) by COPY into copies of the year tables the first
// run filled, keyed as they are, one COPY a year in one transaction.
double copy_night_floor(const std::string& setting, const std::string& queue,
                        const std::string& schema) {
    PGconn* c = PQconnectdb(setting.c_str());
    if (PQstatus(c) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c));
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    std::map<std::string, std::string> rows_of_year;
    std::map<std::string, int> sequence;
    for (size_t at = 0; at + 33 <= queue.size(); at += 33) {
        std::string key = queue.substr(at, 13), year = queue.substr(at + 6, 2);
        if (key.compare(0, 6, "000000") == 0) continue;
        char seq[8];
        std::snprintf(seq, sizeof seq, "%02d", (49 + ++sequence[key]) % 100);
        key += seq;
        std::string record = key + queue.substr(at + 13, 20);
        record.resize(60, ' ');
        std::string& data = rows_of_year[year];
        if (data.empty()) {
            data.assign("PGCOPY\n\xff\r\n\0", 11);
            put_int(data, 0, 4);
            put_int(data, 0, 4);
        }
        put_int(data, 2, 2);
        put_int(data, 15, 4);
        data += key;
        put_int(data, 60, 4);
        data += record;
    }
    auto table = [&](const std::string& year) { return "\"" + schema + "\".floor_" + year; };
    for (auto& [year, data] : rows_of_year) {
        put_int(data, 0xffff, 2);
        exec(c, "DROP TABLE IF EXISTS " + table(year));
        exec(c, "CREATE TABLE " + table(year) + " AS SELECT key, record FROM \"" + schema +
                    "\".\"HISTRY" + year + ".DAT\"");
        exec(c, "ALTER TABLE " + table(year) + " ADD PRIMARY KEY (key)");
        exec(c, "VACUUM ANALYZE " + table(year));
    }
    auto start = std::chrono::steady_clock::now();
    exec(c, "BEGIN");
    for (const auto& [year, data] : rows_of_year) {
        copy_in(c, table(year), data, "night floor COPY");
    }
    exec(c, "COMMIT");
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const auto& entry : rows_of_year) exec(c, "DROP TABLE " + table(entry.first));
    PQfinish(c);
    return seconds;
}

}  // namespace

namespace {

const FileShape kQueueShape{true, RecordLayout{Organisation::Indexed, transaction::kLength, 0, 0}};

// The queue's records into the practice of setting, made anew. Nothing of
// them is held afterwards: a program started from this process counts
// what this process holds when it starts in its own peak memory.
void write_queue(const std::string& setting, const std::string& queue) {
    std::vector<std::pair<std::string, std::string>> records;
    records.emplace_back("", transaction::empty_queue_record());
    for (size_t at = 0; at + 33 <= queue.size(); at += 33)
        records.emplace_back("", queue.substr(at, 33));
    FileStatus st;
    auto engine = engine_from_setting(".", setting.c_str(), st);
    if (!engine) throw std::runtime_error(st.describe());
    st = engine->write_whole("ARTRANS.DAT", kQueueShape, records, false);
    if (!st.success()) throw std::runtime_error(st.describe());
}

Measured run_posting(const BenchEnv& env, const std::string& setting, const ScratchDir& dir) {
    ::setenv("ORVANTIC_DATABASE", setting.c_str(), 1);
    Measured m = run_measured({env.bin("KLV03014")}, dir.path());
    ::unsetenv("ORVANTIC_DATABASE");
    if (m.exit_code != 0) {
        std::string err;
        // A run that left no error output is reported without it.
        untested(io::read_file(dir.file("bench.err"), err));
        throw std::runtime_error("KLV03014 on the database failed: " + err);
    }
    return m;
}

}  // namespace

void bench_posting_database(const BenchEnv& env, const DatabaseServer& server, size_t n, int runs) {
    Row floor{"database floor: COPY, one txn", n};
    Row run{"posting into a database", n};
    for (int i = 0; i < runs; ++i) {
        std::string schema = "bench_" + std::to_string(n) + "_" + std::to_string(i);
        std::string setting = server.practice(schema);
        {
            std::string queue = posting_queue(n);
            write_queue(setting, queue);
            floor.seconds.push_back(copy_floor(setting, queue, "\"" + schema + "\".floor"));
        }
        ScratchDir dir(env);
        Measured m = run_posting(env, setting, dir);
        run.seconds.push_back(m.seconds);
        run.peak_kib = std::max(run.peak_kib, m.peak_kib);
    }
    run.ratio = paired_ratio(run, floor);
    print_row(floor);
    print_row(run);
}

void bench_nightly_database(const BenchEnv& env, const DatabaseServer& server, size_t first_n,
                            size_t n, int runs) {
    Row floor{"database floor: COPY of the night's rows", n};
    Row run{"database night into a first run of " + millions(first_n), n};
    for (int i = 0; i < runs; ++i) {
        std::string schema = "night_" + std::to_string(n) + "_" + std::to_string(i);
        std::string setting = server.practice(schema);
        ScratchDir dir(env);
        write_queue(setting, posting_queue(first_n));
        run_posting(env, setting, dir);
        std::string queue = posting_queue(n, kNightSeed);
        floor.seconds.push_back(copy_night_floor(setting, queue, schema));
        write_queue(setting, queue);
        queue.clear();
        queue.shrink_to_fit();
        {
            // What the server's autovacuum does between a practice's
            // nights: the first run's deleted queue rows are gone, and the
            // year tables it filled are vacuumed and analysed (as the
            // floor's copies of them are), after a million rows inserted.
            PGconn* c = PQconnectdb(setting.c_str());
            exec(c, "VACUUM \"" + schema + "\".\"ARTRANS.DAT\"");
            PGresult* years = PQexec(
                c, ("SELECT name FROM \"" + schema + "\".orv_files WHERE name LIKE 'HISTRY%'")
                       .c_str());
            if (PQresultStatus(years) != PGRES_TUPLES_OK)
                throw std::runtime_error(std::string("the year tables: ") + PQerrorMessage(c));
            for (int y = 0; y < PQntuples(years); ++y)
                exec(c, "VACUUM ANALYZE \"" + schema + "\".\"" + PQgetvalue(years, y, 0) + "\"");
            PQclear(years);
            PQfinish(c);
        }
        Measured m = run_posting(env, setting, dir);
        run.seconds.push_back(m.seconds);
        run.peak_kib = std::max(run.peak_kib, m.peak_kib);
    }
    run.ratio = paired_ratio(run, floor);
    print_row(floor);
    print_row(run);
}

namespace {
// A program found on PATH, as a shell would find it.
std::string on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t at = 0; at <= dirs.size();) {
        size_t end = std::min(dirs.find(':', at), dirs.size());
        std::string candidate = dirs.substr(at, end - at) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    throw std::runtime_error(program + " is not on PATH");
}
}  // namespace

void bench_copy_practice(const BenchEnv& env, const DatabaseServer& server,
                         const std::string& first_run, size_t entries, int runs) {
    // The practice as a folder holds it after its first run.
    ScratchDir practice(env);
    for (const auto& e : std::filesystem::directory_iterator(first_run)) {
        std::string name = e.path().filename().string();
        if (name.rfind("HISTRY", 0) == 0 || name == "POSTING.LOG")
            std::filesystem::copy_file(e.path(), practice.file(name));
    }
    std::string server_db = "host=" + server.folder() + " user=orvtest dbname=";
    Row floor{"floor: pg_dump + pg_restore of its tables", entries};
    Row into{"orvfile copy-practice into a database", entries};
    Row out{"orvfile copy-practice out to a folder", entries};
    for (int i = 0; i < runs; ++i) {
        std::string schema = "copied_" + std::to_string(i),
                    restored = "restored_" + std::to_string(i);
        std::string setting = server.practice(schema);
        ScratchDir work(env);
        measure(into, {env.bin("orvfile"), "copy-practice", practice.path(), setting}, work.path());
        // The same tables by the server's own tools, as an administrator
        // would move them: a dump in its custom format, uncompressed, and
        // its restore into a database of its own.
        PGconn* c = PQconnectdb((server_db + "orvantic").c_str());
        exec(c, "CREATE DATABASE " + restored);
        PQfinish(c);
        Row dump{"", entries}, restore{"", entries};
        measure(dump,
                {on_path("pg_dump"), "-Fc", "-Z0", "-n", schema, "-f", work.file("dump"),
                 server_db + "orvantic"},
                work.path());
        measure(restore, {on_path("pg_restore"), "-d", server_db + restored, work.file("dump")},
                work.path());
        floor.seconds.push_back(dump.seconds[0] + restore.seconds[0]);
        measure(out, {env.bin("orvfile"), "copy-practice", setting, work.file("copy")},
                work.path());
    }
    into.ratio = paired_ratio(into, floor);
    out.ratio = paired_ratio(out, floor);
    print_row(floor);
    print_row(into);
    print_row(out);
}

std::string copy_to_database(const DatabaseServer& server, const std::string& practice) {
    std::string setting = server.practice("bench_practice");
    std::string error;
    if (!tools::copy_practice(practice, setting, error))
        throw std::runtime_error("copy-practice: " + error);
    return setting;
}

}  // namespace orv::bench
