// A private PostgreSQL server of the tests' or the benchmark's own, made by
// scripts/test-database: a cluster in a temporary folder on a Unix socket
// there, stopped and removed when the object goes.
#pragma once

#include <string>

namespace orv::testing {

// Runs scripts/test-database with the arguments; its standard output.
std::string test_database_script(const std::string& args);

class ScratchServer {
  public:
    ScratchServer();
    ~ScratchServer();
    ScratchServer(const ScratchServer&) = delete;
    ScratchServer& operator=(const ScratchServer&) = delete;
    const std::string& folder() const { return folder_; }
    // The ORVANTIC_DATABASE of a practice in schema, under a login role.
    std::string practice(const std::string& schema, const std::string& role = "orvtest") const;
    // Stops it at once (as a crash would) and starts it again.
    void restart();

  private:
    std::string folder_;
};

}  // namespace orv::testing
