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

// Runs one statement as the server's owner, or over the connection a
// setting names; false (and why) on failure.
bool run_sql(const std::string& sql, std::string* error = nullptr);
bool run_sql_on(const std::string& setting, const std::string& sql, std::string* error = nullptr);
// The first value a query answers, as text ("" for none or NULL); fails
// the test when the query fails.
std::string sql_value(const std::string& sql);

}  // namespace orv::testing
