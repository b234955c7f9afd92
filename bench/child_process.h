// Runs one measured step as a process of its own, so that its wall time
// and its peak memory are its own and not the benchmark driver's.
#pragma once

#include <string>
#include <vector>

namespace orv::bench {

struct Measured {
    double seconds = 0;
    long peak_kib = 0;  // maximum resident set of the process
    int exit_code = -1;
};

// Runs argv[0] with its arguments in the folder, standard input and output
// on /dev/null (or the files named) and standard error into the folder's
// bench.err.
Measured run_measured(const std::vector<std::string>& argv, const std::string& folder,
                      const std::string& stdin_path = "/dev/null",
                      const std::string& stdout_path = "/dev/null");

}  // namespace orv::bench
