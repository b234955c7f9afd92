// The posting peers' side of the benchmark (bench/peers/): whether each was
// built, and the copies of a first run's history each posts into.
#pragma once

#include <string>
#include <vector>

#include "bench/benchmarks.h"

namespace orv::bench {

// The peers the build made, each a program run in the folder it posts in:
// the plain SQLite program always, the COBOL one where cobc was found.
struct Peer {
    std::string name;  // the row's words: "peer: plain SQLite program"
    std::string program;
};
std::vector<Peer> built_peers(const BenchEnv& env);
bool is_cobol(const Peer& peer);

// The history files HISTRYyy.DAT of folder, sorted.
std::vector<std::string> history_files(const std::string& folder);

// The first run's history files of from as the COBOL peer keeps them
// (indexed files of its own), made in to; untimed.
void cobol_copy_of(const BenchEnv& env, const std::string& from, const std::string& to);

}  // namespace orv::bench
