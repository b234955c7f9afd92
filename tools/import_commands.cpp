// The import commands' calls: options, the CSV file, the outcome.
#include <stdlib.h>

#include <filesystem>
#include <iostream>
#include <sstream>

#include "records/suite_files.h"
#include "runtime/storage/engines.h"
#include "runtime/storage/posix_io.h"
#include "tools/commands.h"
#include "tools/data_file.h"
#include "tools/import.h"

namespace orv::tools {
namespace {

using Importer = ImportOutcome (*)(Engine&, const std::string&, std::string_view, bool, int);

// Each line of text on standard error, as orvfile says things.
void say(const std::string& text, const char* prefix) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) std::cerr << prefix << line << "\n";
}

// The files the import makes go into the practice in one unit: all of them
// or none.
int run_import(const Args& args, const char* command, const char* what, Importer importer) {
    std::string csv;
    bool append = false;
    bool wrong_call = false;
    for (const std::string& a : args) {
        if (a == "--append")
            append = true;
        else if (!a.empty() && a[0] != '-' && csv.empty())
            csv = a;
        else
            wrong_call = true;
    }
    if (wrong_call || csv.empty()) {
        std::cerr << "usage: orvfile " << command << " FILE.csv [--append]\n";
        return 2;
    }
    std::string text;
    FileStatus st = io::read_file(csv, text);
    if (!st.success()) {
        std::cerr << "orvfile: " << csv << ": " << st.describe() << "\n";
        return 1;
    }
    ImportOutcome out = importer(data_engine(), csv, text, append, current_year());
    say(out.warning, "orvfile: warning: ");
    if (!out.error.empty()) {
        say(out.error, "orvfile: ");
        if (out.refused_rows)
            std::cerr << "orvfile: " << out.refused_rows
                      << (out.refused_rows == 1 ? " row" : " rows") << " refused; ";
        else
            std::cerr << "orvfile: ";
        std::cerr << "nothing was written\n";
        return 1;
    }
    std::cout << "orvfile: " << out.imported << " " << what << " imported from " << csv << "\n";
    return 0;  // main checks that it got there
}

}  // namespace

int cmd_import_patients(const Args& args) {
    return run_import(args, "import-patients", "patients", import_patients);
}

int cmd_import_procedures(const Args& args) {
    return run_import(args, "import-procedures", "procedures", import_procedures);
}

}  // namespace orv::tools
