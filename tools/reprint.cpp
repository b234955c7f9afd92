// orvfile reprint: a kept copy of a printed document (the engine's: PRINTED/
// in a folder, see runtime/printer/print_device.h) sent to the printer again, byte for byte, after
// its SHA-256 is checked; --list shows a chart's kept copies.
#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "records/edits.h"
#include "runtime/base/sha256.h"
#include "tools/commands.h"
#include "tools/daysheet.h"
#include "tools/kept_copies.h"

namespace orv::tools {

std::vector<KeptDocument> kept_documents(Engine& engine, const std::string& chart,
                                         std::string& error) {
    std::vector<KeptDocument> docs;
    FileStatus st = engine.kept_printed(chart, docs);
    error = st.success() ? "" : st.describe();
    return docs;
}

bool reprint(Engine& engine, const std::vector<KeptDocument>& docs, PrintDevice& printer,
             std::string& error) {
    if (printer.test_printer() != kPrinterReady) {
        error = "the printer (" + printer.describe_target() + ") is not ready";
        return false;
    }
    for (const KeptDocument& doc : docs) {
        std::string bytes;
        std::string where = engine.printed_location(doc);
        if (!read_kept_copy(engine, doc, bytes, error)) {
            error += "; not reprinted";
            return false;
        }
        CheckedPrint print(printer);
        print.open();
        if (print.ok()) print.write_raw(bytes);
        if (printer.is_open()) print.close();
        if (!print.ok()) {
            error = "printing " + where + " to " + printer.describe_target() +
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
    Engine& engine = data_engine();
    std::string error;
    std::vector<KeptDocument> docs = kept_documents(engine, chart, error);
    if (!error.empty()) {
        std::cerr << "orvfile reprint: " << error << "\n";
        return 1;
    }
    if (list) {
        // The name's time is the workstation's; when and by whom the copy
        // was kept is what the place that keeps it says.
        for (const KeptDocument& d : docs)
            std::cout << when_shown(d.when) << "  " << d.program << "  " << d.chart << "  "
                      << d.sha256 << "  " << engine.printed_location(d) << "\n"
                      << "    kept " << (d.kept_at.empty() ? "(time not recorded)" : d.kept_at)
                      << " by " << (d.kept_by.empty() ? "(login not recorded)" : d.kept_by) << "\n";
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
    if (!reprint(engine, docs, printer, error)) {
        std::cerr << "orvfile reprint: " << error << "\n";
        return 1;
    }
    for (const KeptDocument& d : docs)
        std::cout << "orvfile: reprinted " << engine.printed_location(d) << " to "
                  << printer.describe_target() << " (kept "
                  << (d.kept_at.empty() ? "at a time not recorded" : d.kept_at) << " by "
                  << (d.kept_by.empty() ? "a login not recorded" : d.kept_by) << ")\n";
    return 0;
}

}  // namespace orv::tools
