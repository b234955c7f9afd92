// The tests' own PostgreSQL server and a fresh practice schema in it.
//
// make test starts one private server for the whole run (scripts/
// test-database, a ctest fixture) and names its folder in the file
// ORV_TEST_SERVER_FILE; a test binary run by hand starts its own on first
// use and stops it when the binary ends.
#pragma once

#include <string>

#include "tests/support/scratch_server.h"

namespace orv::testing {

// The connection string of the test server's database.
const std::string& test_server();

// The folder of the test server (its socket is there), for restarting it.
const std::string& test_server_folder();

// A server of one test's own, for a test that crashes it: the shared one
// serves tests running beside it.
using PrivateServer = ScratchServer;

// A schema of its own in the test server, dropped at the end; setting() is
// the ORVANTIC_DATABASE value that names it.
class TestSchema {
  public:
    TestSchema();
    ~TestSchema();
    TestSchema(const TestSchema&) = delete;
    TestSchema& operator=(const TestSchema&) = delete;
    const std::string& name() const { return name_; }
    const std::string& setting() const { return setting_; }
    // The same schema under another login role.
    std::string setting_as(const std::string& role) const;

  private:
    std::string name_, setting_;
};

// The practice in schema taken back to what an earlier version made: no
// rules marker, no recorded roles, no posting lock table or owner's
// functions, queue and kept copies numbered BY DEFAULT (a client may give a
// number), no queue constraint, history and seals without their guards
// (the kept copies and the journal keep their insert-only trigger, which
// that version had already).
void as_an_earlier_version_made_it(const std::string& schema);
// The grants that version's orvfile roles gave the two roles: the posting
// role could create tables, write the catalog and delete notes; both read
// every file.
void grant_as_an_earlier_version(const std::string& schema, const std::string& front_desk,
                                 const std::string& posting);

// Runs one statement as the server's owner, or over the connection a
// setting names; false (and why) on failure.
bool run_sql(const std::string& sql, std::string* error = nullptr);
bool run_sql_on(const std::string& setting, const std::string& sql, std::string* error = nullptr);
// The first value a query answers, as text ("" for none or NULL); fails
// the test when the query fails.
std::string sql_value(const std::string& sql);

}  // namespace orv::testing
