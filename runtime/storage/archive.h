// The archive: what a practice keeps and never rewrites beside its data
// files, namely the kept copies of printed documents and the posting
// journal. This header holds what the archive's users share: a kept copy's
// name and what it says, so that the printer that makes the copies, the
// engines that keep them and orvfile reprint that lists them agree on it.
//
// A kept copy is named
//   YYYYMMDD-HHMMSShh-PROGRAM-CHART-SHA256.PRN
// (the time from the program's clock, the program, the chart the document is
// about, the SHA-256 of its bytes): the same bytes kept at the same hundredth
// are the same copy.
#pragma once

#include <string>
#include <string_view>

namespace orv {

// A kept copy's name, split into its parts.
struct KeptDocument {
    std::string file;  // the name in the folder
    std::string when;  // YYYYMMDD-HHMMSShh
    std::string program;
    std::string chart;
    std::string sha256;
    // When the copy was kept and by whom, as the place that keeps it says
    // (the server's clock and login on a database, the file's time and
    // owner in a folder); empty when it does not say.
    std::string kept_at;
    std::string kept_by;
};

// The copy of bytes printed by program at when (YYYYMMDD-HHMMSShh) about
// chart, named as above.
KeptDocument kept_document(std::string when, std::string program, std::string chart,
                           std::string_view bytes);

// A kept copy's name split into its parts; false for any other name.
bool parse_kept_name(const std::string& file, KeptDocument& doc);

}  // namespace orv
