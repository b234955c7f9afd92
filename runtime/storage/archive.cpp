/*
 * Composes a kept copy's name from its parts and the hash of its bytes, and splits such a name
 * again by its text alone, without the copy's bytes.
 */
#include "runtime/storage/archive.h"

#include "runtime/base/sha256.h"

namespace orv {

KeptDocument kept_document(std::string when, std::string program, std::string chart,
                           std::string_view bytes) {
    KeptDocument kept;
    kept.when = std::move(when);
    kept.program = std::move(program);
    kept.chart = std::move(chart);
    kept.sha256 = sha256_hex(bytes);
    kept.file = kept.when + "-" + kept.program + "-" + kept.chart + "-" + kept.sha256 + ".PRN";
    return kept;
}

bool parse_kept_name(const std::string& file, KeptDocument& doc) {
    // 8 + 1 + 8 digits, the program, the chart, 64 hex digits, ".PRN"
    if (file.size() < 17 + 1 + 1 + 1 + 6 + 1 + 64 + 4) return false;
    if (file.compare(file.size() - 4, 4, ".PRN") != 0) return false;
    std::string stem = file.substr(0, file.size() - 4);
    // Split from the right, where the hash (64) and the chart (6) have fixed lengths; what is left
    // after position 18 is the program.
    size_t last = stem.rfind('-');
    if (last == std::string::npos || stem.size() - last - 1 != 64) return false;
    size_t chart = stem.rfind('-', last - 1);
    if (chart == std::string::npos || last - chart - 1 != 6) return false;
    // The length check above keeps 8 and 17 inside the stem. With program AB the chart's hyphen is
    // at 20; at 18 the program would be empty.
    if (stem[8] != '-' || stem[17] != '-' || chart <= 18) return false;
    // Filled before the last checks, so after false these parts may hold a rejected name's text;
    // kept_at and kept_by are not touched.
    doc.file = file;
    doc.when = stem.substr(0, 17);
    doc.program = stem.substr(18, chart - 18);
    doc.chart = stem.substr(chart + 1, 6);
    doc.sha256 = stem.substr(last + 1);
    auto digits = [](const std::string& s, size_t from, size_t n) {
        for (size_t i = from; i < from + n; ++i)
            if (s[i] < '0' || s[i] > '9') return false;
        return true;
    };
    // The program part becomes part of a path in a folder: letters and
    // digits only, so that no name can reach outside PRINTED/.
    bool program_ok =
        !doc.program.empty() && doc.program.size() <= 16 &&
        doc.program.find_first_not_of(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") == std::string::npos;
    // Digits are checked, not ranges: a month of 13 passes.
    return program_ok && digits(doc.when, 0, 8) && digits(doc.when, 9, 8) &&
           digits(doc.chart, 0, 6) &&
           doc.sha256.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace orv
