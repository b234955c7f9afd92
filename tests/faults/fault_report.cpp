/*
 * Records a fault test's outcome as one tab-separated line, in a file named from the fault's own
 * text.
 */
#include "tests/faults/fault_report.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace orv::testing {

bool soak() {
    const char* s = std::getenv("ORV_SOAK");
    // Unset, empty or exactly "0" means off; even "no" turns it on.
    return s && *s && std::string(s) != "0";
}

std::string fault_on(EngineKind kind, const std::string& fault) {
    return kind == EngineKind::Folder ? fault : "on a database: " + fault;
}

void note_fault_outcome(const FaultOutcome& o) {
    std::string file;
    // "I/O error" becomes "I-O-error", so a slash cannot split the path; texts differing only in
    // punctuation share a file.
    for (char c : o.fault) file += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
    std::filesystem::create_directories("fault-results");
    std::ofstream out("fault-results/" + file + ".txt", std::ios::trunc);
    out << o.fault << '\t' << o.tries << '\t' << o.lost << '\t' << o.doubled << '\t' << o.result
        << (soak() ? "\tsoak" : "") << '\n';
}

}  // namespace orv::testing
