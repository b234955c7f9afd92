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

using Importer = ImportOutcome (*)(const std::string&, const std::string&, std::string_view, bool,
                                   int);

// Each line of text on standard error, as orvfile says things.
void say(const std::string& text, const char* prefix) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) std::cerr << prefix << line << "\n";
}

// Copies the files, those there are, between the engine and a folder.
FileStatus move_files(Engine& from, Engine& to, const std::vector<std::string>& names) {
    FileStatus st;
    for (size_t i = 0; st.success() && i < names.size(); ++i)
        st = copy_whole_file(from, to, names[i], true);
    return st;
}

// On a database the import runs in a folder of its own on the workstation
// (holding the files it adds to, with --append), and the files it made go
// into the database in one unit: all of them or none.
ImportOutcome import_into(Engine& engine, Importer importer, const std::vector<std::string>& files,
                          const std::string& csv, std::string_view text, bool append) {
    if (engine.is_folder())
        return importer(engine.location("."), csv, text, append, current_year());
    ImportOutcome out;
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvfile-import-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
        out.error = "cannot make a folder to import in";
        return out;
    }
    auto folder = folder_engine(tmpl);
    FileStatus st = append ? move_files(engine, *folder, files) : FileStatus::ok();
    if (st.success()) {
        out = importer(tmpl, csv, text, append, current_year());
        if (out.error.empty()) {
            st = engine.begin_unit();
            if (st.success()) st = move_files(*folder, engine, files);
            if (st.success())
                st = engine.commit_unit();
            else
                engine.rollback_unit();
        }
    }
    if (!st.success()) out.error = engine.describe() + ": " + st.describe();
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    return out;
}

int run_import(const Args& args, const char* command, const char* what, Importer importer,
               const std::vector<std::string>& files) {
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
    ImportOutcome out = import_into(data_engine(), importer, files, csv, text, append);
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
    return run_import(args, "import-patients", "patients", import_patients,
                      {"PATIENT.DAT", "PATCHART.DAT", "PATNAME.DAT"});
}

int cmd_import_procedures(const Args& args) {
    return run_import(args, "import-procedures", "procedures", import_procedures, {"PROCEDUR.DAT"});
}

}  // namespace orv::tools
