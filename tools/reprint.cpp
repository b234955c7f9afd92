// orvfile reprint: a kept copy of a printed document (PRINTED/, see
// runtime/print_device.h) sent to the printer again, byte for byte, after
// its SHA-256 is checked; --list shows a chart's kept copies.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "records/edits.h"
#include "runtime/posix_io.h"
#include "runtime/sha256.h"
#include "tools/commands.h"
#include "tools/daysheet.h"

namespace orv::tools {

std::vector<KeptDocument> kept_documents(const std::string& dir, const std::string& chart) {
    std::vector<KeptDocument> docs;
    std::error_code ec;
    for (const auto& e :
         std::filesystem::directory_iterator(std::filesystem::path(dir) / "PRINTED", ec)) {
        KeptDocument doc;
        if (e.is_regular_file() && parse_kept_name(e.path().filename().string(), doc) &&
            doc.chart == chart)
            docs.push_back(doc);
    }
    std::sort(docs.begin(), docs.end(),
              [](const KeptDocument& a, const KeptDocument& b) { return a.file < b.file; });
    return docs;
}

bool reprint(const std::string& dir, const std::vector<KeptDocument>& docs, PrintDevice& printer,
             std::string& error) {
    if (printer.test_printer() != kPrinterReady) {
        error = "the printer (" + printer.describe_target() + ") is not ready";
        return false;
    }
    for (const KeptDocument& doc : docs) {
        std::string bytes;
        std::string path = (std::filesystem::path(dir) / "PRINTED" / doc.file).string();
        FileStatus st = io::read_file(path, bytes);
        if (!st.success()) {
            error = "PRINTED/" + doc.file + ": " + st.describe();
            return false;
        }
        if (sha256_hex(bytes) != doc.sha256) {
            error = "PRINTED/" + doc.file + " no longer matches its SHA-256; not reprinted";
            return false;
        }
        CheckedPrint print(printer);
        print.open();
        if (print.ok()) print.write_raw(bytes);
        if (printer.is_open()) print.close();
        if (!print.ok()) {
            error = "printing PRINTED/" + doc.file + " to " + printer.describe_target() +
                    " failed: " + print.first_failure().describe();
            return false;
        }
    }
    return true;
}

namespace {

std::string when_shown(const std::string& when) {
    // YYYYMMDD-HHMMSShh
    return when.substr(0, 4) + "-" + when.substr(4, 2) + "-" + when.substr(6, 2) + " " +
           when.substr(9, 2) + ":" + when.substr(11, 2) + ":" + when.substr(13, 2) + "." +
           when.substr(15, 2);
}

int usage() {
    std::cerr << "usage: orvfile reprint --chart N [--last | --date MM/DD/YY]\n"
                 "       orvfile reprint --list --chart N\n";
    return 2;
}

}  // namespace

int cmd_reprint(const Args& args) {
    std::string chart, date;
    bool list = false, last = false;
    SystemClock clock;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--list") {
            list = true;
        } else if (args[i] == "--last") {
            last = true;
        } else if (args[i] == "--chart" && i + 1 < args.size()) {
            chart = args[++i];
            if (chart.empty() || chart.size() > 6 || !all_digits(chart)) {
                std::cerr << "orvfile reprint: '" << chart << "' is not a chart number\n";
                return 1;
            }
            chart = std::string(6 - chart.size(), '0') + chart;
        } else if (args[i] == "--date" && i + 1 < args.size()) {
            if (!date_option("reprint", args[++i], clock.full_year(), date)) return 1;
        } else {
            return usage();
        }
    }
    if (chart.empty() || (last && !date.empty()) || (list && (last || !date.empty())))
        return usage();
    std::vector<KeptDocument> docs = kept_documents(".", chart);
    if (list) {
        for (const KeptDocument& d : docs)
            std::cout << when_shown(d.when) << "  " << d.program << "  " << d.chart << "  "
                      << d.sha256 << "  PRINTED/" << d.file << "\n";
        if (docs.empty()) std::cout << "orvfile: no kept documents of chart " << chart << "\n";
        return std::cout.flush() ? 0 : 1;
    }
    if (!date.empty()) {
        // The kept name carries the full year; the date typed has two digits.
        std::erase_if(docs, [&](const KeptDocument& d) { return d.when.substr(2, 6) != date; });
    } else if (!docs.empty()) {
        docs.erase(docs.begin(), docs.end() - 1);
    }
    if (docs.empty()) {
        std::cerr << "orvfile reprint: no kept document of chart " << chart
                  << (date.empty() ? "" : " on " + date_edit(date)) << "\n";
        return 1;
    }
    const char* lpt1 = std::getenv("ORVANTIC_LPT1");
    PrintDevice printer(lpt1 ? lpt1 : "");
    std::string error;
    if (!reprint(".", docs, printer, error)) {
        std::cerr << "orvfile reprint: " << error << "\n";
        return 1;
    }
    for (const KeptDocument& d : docs)
        std::cout << "orvfile: reprinted PRINTED/" << d.file << " to " << printer.describe_target()
                  << "\n";
    return 0;
}

}  // namespace orv::tools
