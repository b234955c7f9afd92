/*
 * Finds the programs the suite's posting run is raced against and prepares history for the COBOL
 * one. cobol_copy_of goes through the history files year by year: it dumps a year's SQLite table
 * into a text listing, has the peer's load command run in the target folder, then deletes the
 * listing. A failed write or load ends the benchmark.
 */
#include "bench/peer_copies.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "bench/workload.h"
#include "runtime/storage/posix_io.h"

namespace orv::bench {

namespace fs = std::filesystem;

std::vector<Peer> built_peers(const BenchEnv& env) {
    std::vector<Peer> peers{{"peer: plain SQLite program; ratio: run", env.bin("sqlite_posting")}};
    if (fs::exists(env.bin("cobol_posting")))
        peers.push_back({"peer: COBOL, SORT, indexed; ratio: run", env.bin("cobol_posting")});
    return peers;
}

bool is_cobol(const Peer& peer) {
    return peer.program.ends_with("/cobol_posting");
}

std::vector<std::string> history_files(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        std::string name = e.path().filename().string();
        // Twelve characters are HISTRY, two for the year and .DAT, so a name such as
        // HISTRY25.DAT-journal is left out.
        if (name.rfind("HISTRY", 0) == 0 && name.size() == 12 && name.ends_with(".DAT"))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

namespace {
// A history file's records, one a line in key order: what the COBOL peer
// loads.
std::string listing_of(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_stmt* rows = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "SELECT record FROM records ORDER BY key", -1, &rows, nullptr) !=
            SQLITE_OK)
        throw std::runtime_error("cannot read " + path + ": " + sqlite3_errmsg(db));
    std::string lines;
    while (sqlite3_step(rows) == SQLITE_ROW) {
        // A blob has no terminating zero, so its length comes from SQLite; the bytes are copied
        // before the next step makes the pointer invalid.
        lines.append(static_cast<const char*>(sqlite3_column_blob(rows, 0)),
                     static_cast<size_t>(sqlite3_column_bytes(rows, 0)));
        lines += '\n';
    }
    sqlite3_finalize(rows);
    sqlite3_close(db);
    return lines;
}
}  // namespace

void cobol_copy_of(const BenchEnv& env, const std::string& from, const std::string& to) {
    for (const std::string& name : history_files(from)) {
        // HISTRY25.DAT gives year 25 and the listing HISTRY25.LST.
        std::string year = name.substr(6, 2), list = to + "/HISTRY" + year + ".LST";
        must(io::replace_file(list, listing_of(from + "/" + name)));
        must(run_measured({env.bin("cobol_posting"), "load", year}, to), to, "cobol_posting load");
        fs::remove(list);
    }
}

}  // namespace orv::bench
