/*
 * Finds or starts the server the tests share, and gives them SQL helpers and schema names on it.
 * The first call that needs the server settles which one is used, and the choice holds for the
 * rest of the process. The SQL helpers open a connection for each call and close it again, so no
 * session state carries over from one to the next.
 */
#include "tests/support/test_server.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace orv::testing {
namespace {

std::string run_script(const std::string& args) {
    return test_database_script(args);
}

// Takes the folder named in the file if there is one; an unset variable, an unreadable file or an
// empty first line leads to a server of its own. Only that one is stopped at the end, as a shared
// one may still serve other processes.
struct Server {
    std::string folder;
    bool ours = false;  // started by this process, stopped at its end
    Server() {
        if (const char* file = std::getenv("ORV_TEST_SERVER_FILE")) {
            std::ifstream in(file);
            std::getline(in, folder);
        }
        if (folder.empty()) {
            folder = run_script("start");
            ours = true;
        }
        if (folder.empty()) throw std::runtime_error("the test database server did not start");
    }
    ~Server() {
        if (ours) run_script("stop " + folder);
    }
};

// Made on first use, so a binary that needs no database starts no server.
Server& server() {
    static Server s;
    return s;
}

}  // namespace

const std::string& test_server_folder() {
    return server().folder;
}

const std::string& test_server() {
    static std::string url = "host=" + server().folder + " dbname=orvantic user=orvtest";
    return url;
}

bool run_sql(const std::string& sql, std::string* error) {
    return run_sql_on(test_server(), sql, error);
}

bool run_sql_on(const std::string& setting, const std::string& sql, std::string* error) {
    PGconn* c = PQconnectdb(setting.c_str());
    bool ok = PQstatus(c) == CONNECTION_OK;
    // libpq prints notices to standard error by default; this keeps those of DROP ... CASCADE out
    // of the test output.
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    if (ok) {
        PGresult* r = PQexec(c, sql.c_str());
        ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        if (!ok && error) *error = PQresultErrorMessage(r);
        PQclear(r);
    } else if (error) {
        *error = PQerrorMessage(c);
    }
    // Needed after a failed connection too, since libpq still hands out an object to free.
    PQfinish(c);
    return ok;
}

std::string sql_value(const std::string& sql) {
    std::unique_ptr<PGconn, void (*)(PGconn*)> c(PQconnectdb(test_server().c_str()), PQfinish);
    EXPECT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
    std::unique_ptr<PGresult, void (*)(PGresult*)> r(PQexec(c.get(), sql.c_str()), PQclear);
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << sql << ": " << PQerrorMessage(c.get());
    // EXPECT does not end the function, so the status is tested again before a value is read.
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) == 0 ||
        PQgetisnull(r.get(), 0, 0))
        return "";
    return PQgetvalue(r.get(), 0, 0);
}

// Only makes up the name and the setting; nothing is created in the database here, hence the IF
// EXISTS in the destructor.
TestSchema::TestSchema() {
    static std::atomic<int> counter{0};
    name_ = "practice_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    setting_ = test_server() + " options='-csearch_path=" + name_ + "'";
}

TestSchema::~TestSchema() {
    run_sql("DROP SCHEMA IF EXISTS " + name_ + " CASCADE");
}

std::string TestSchema::setting_as(const std::string& role) const {
    return "host=" + test_server_folder() + " dbname=orvantic user=" + role +
           " options='-csearch_path=" + name_ + "'";
}

}  // namespace orv::testing
