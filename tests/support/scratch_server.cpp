/*
 * Drives scripts/test-database through the shell, carrying the folder that start prints into the
 * later stop and restart calls. The same folder serves as host in the connection strings, since
 * libpq takes a host that begins with a slash as a socket directory.
 */
#include "tests/support/scratch_server.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace orv::testing {

std::string test_database_script(const std::string& args) {
    std::string cmd = std::string("bash ") + ORV_SOURCE_DIR + "/scripts/test-database " + args;
    std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
    if (!p) throw std::runtime_error("cannot run " + cmd);
    std::string out;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p.get())) out.append(buf, n);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    // Without the trailing newline the answer can go straight into another command or a connection
    // string.
    return out;
}

ScratchServer::ScratchServer() : folder_(test_database_script("start")) {
    if (folder_.empty()) throw std::runtime_error("a private database server did not start");
}

ScratchServer::~ScratchServer() {
    test_database_script("stop " + folder_);
}

std::string ScratchServer::practice(const std::string& schema, const std::string& role) const {
    return "host=" + folder_ + " dbname=orvantic user=" + role +
           " options='-csearch_path=" + schema + "'";
}

void ScratchServer::restart() {
    test_database_script("restart " + folder_);
}

}  // namespace orv::testing
