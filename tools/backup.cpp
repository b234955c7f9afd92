/*
 * Copies a practice's data files, its posting journal and its kept printed documents into a new
 * folder, and compares such a folder with its manifest. cmd_backup and backup_folder both end in
 * backup_practice, which opens a unit on the source engine, copies under it, ends it with a
 * rollback and only then writes the manifest. The manifest's text grows in one string stream that
 * the helpers append to as they copy, with the list of copied names beside it. check_manifest goes
 * the other way, from the manifest's lines to the files and then from the files back to the lines.
 */
#include "tools/backup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "posting/journal.h"
#include "records/suite_files.h"
#include "runtime/base/sha256.h"
#include "runtime/storage/engines.h"
#include "runtime/storage/file_names.h"
#include "runtime/storage/keyed_file.h"
#include "runtime/storage/posix_io.h"
#include "runtime/storage/sequential_file.h"
#include "tools/commands.h"
#include "tools/data_file.h"
#include "tools/kept_copies.h"

namespace orv::tools {
namespace {

namespace fs = std::filesystem;

// Sorted, since a directory is listed in no set order. A folder that cannot be opened gives an
// empty list: the error goes into ec and the loop has nothing to walk.
std::vector<std::string> suite_files_in(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        std::string n = e.path().filename().string();
        if (e.is_regular_file() && suite_file_kind(n)) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A manifest's name of a kept copy: PRINTED/ and a kept copy's name, which
// holds no further slash.
bool is_printed_entry(const std::string& name) {
    std::string prefix = std::string(kPrintedFolder) + "/";
    KeptDocument doc;
    return name.rfind(prefix, 0) == 0 && parse_kept_name(name.substr(prefix.size()), doc);
}

// The backup's folder, made when missing, holding no practice yet.
bool fresh_backup_folder(const std::string& to_dir, std::string& error) {
    std::error_code ec;
    fs::create_directories(to_dir, ec);
    if (ec) {
        error = "cannot create " + to_dir + ": " + ec.message();
        return false;
    }
    // A manifest or a single suite file is enough to refuse, so that two backups are not mixed;
    // other files do not count. A backup that stopped after copying a suite file therefore cannot
    // be repeated into the same folder.
    if (fs::exists(fs::path(to_dir) / kManifestName) || !suite_files_in(to_dir).empty()) {
        error = to_dir + " already holds a practice's files; back up into a new folder";
        return false;
    }
    return true;
}

}  // namespace

// The posting journal goes with the files whose seals it records, so that
// check can compare the two in the copy too; a practice whose runs wrote
// none has none to copy.
bool write_journal(const std::string& content, const std::string& to_dir, std::ostream& manifest,
                   std::vector<std::string>& copied, std::string& error) {
    std::string to = (fs::path(to_dir) / kJournalName).string();
    FileStatus st = io::replace_file(to, content);
    if (!st.success()) {
        error = std::string(kJournalName) + ": " + st.describe() + "; the backup in " + to_dir +
                " is not complete";
        return false;
    }
    // Size and sum come from the text in memory, not from the file written, so a later check
    // compares the file with what the engine handed over.
    manifest << kJournalName << '\t' << content.size() << '\t' << sha256_hex(content) << '\n';
    copied.push_back(kJournalName);
    return true;
}

// The kept copies of printed documents, checked on the way, into the
// backup's PRINTED folder, each listed in the manifest as PRINTED/name.
bool copy_printed(Engine& from, const std::string& to_dir, std::ostream& manifest,
                  std::vector<std::string>& copied, std::string& error) {
    auto into = folder_engine(to_dir);
    bool ok = copy_kept_copies(from, *into, error, [&](const KeptDocument& doc) {
        std::string name = into->printed_location(doc);
        std::string to = into->location(name);
        std::error_code ec;
        manifest << name << '\t' << fs::file_size(to, ec) << '\t' << sha256_of_file(to) << '\n';
        copied.push_back(name);
    });
    if (!ok) error += "; the backup in " + to_dir + " is not complete";
    return ok;
}

// Reads in pieces of 65536 bytes (1 << 16), so a large file is not held in memory. An interrupted
// read is tried again. Another read error ends the loop as the end of the file does, but ok is
// then false and the partial sum is given up for an empty string, which cannot equal the 64
// characters check_manifest asks of a listed sum.
std::string sha256_of_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    Sha256 sum;
    std::vector<char> buf(1 << 16);
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        sum.add(std::string_view(buf.data(), static_cast<size_t>(n)));
    }
    ::close(fd);
    std::string hex = sum.hex();
    return ok ? hex : "";
}

bool backup_folder(const std::string& from_dir, const std::string& to_dir, std::string& error,
                   std::vector<std::string>& copied, long keyed_wait_ms) {
    return backup_practice(*folder_engine(from_dir), to_dir, error, copied, keyed_wait_ms);
}

// Once begin_unit has succeeded, each way out passes rollback_unit, so that the lock or the
// snapshot is let go. copied is added to and not cleared; after a failure it names what was copied
// before the stop.
bool backup_practice(Engine& from, const std::string& to_dir, std::string& error,
                     std::vector<std::string>& copied, long keyed_wait_ms) {
    std::error_code ec;
    if (!fresh_backup_folder(to_dir, error)) return false;
    // The practice at one moment, so no posting run is half-way in the
    // copy: a database's one snapshot, while walkouts and posting go on; a
    // folder's queue lock, which keeps them out while the files are copied.
    // Walkouts wait behind it, so every wait is bounded: for the lock
    // itself, and for a keyed file another program keeps locked (then the
    // backup stops and lets the lock go).
    std::string queue = from.location(kQueueName);
    FileStatus st = from.begin_unit(UnitFor::Copying, said_wait(queue));
    if (!st.success()) {
        error = queue + ": " + st.describe() + "; nothing was backed up";
        return false;
    }
    std::vector<std::string> all, names;
    st = from.list_files(all);
    // This filter is also why the copy loop may use kind without a test: only names that have one
    // get there.
    for (const std::string& n : all)
        if (suite_file_kind(n)) names.push_back(n);
    if (!st.success()) {
        from.rollback_unit();
        error = from.describe() + ": " + st.describe();
        return false;
    }
    if (names.empty()) {
        from.rollback_unit();
        error = from.where() + " holds none of the suite's files";
        return false;
    }
    auto into = folder_engine(to_dir);
    std::ostringstream manifest;
    manifest << "# orvfile backup: name, size in bytes, SHA-256\n";
    for (const std::string& n : names) {
        auto kind = suite_file_kind(n);
        st = from.back_up(n, FileShape{kind->sequential, kind->layout}, *into, keyed_wait_ms);
        if (!st.success()) {
            error = n + ": " + st.describe() + "; the backup in " + to_dir + " is not complete";
            from.rollback_unit();
            return false;
        }
        std::string to = into->location(n);
        // Size and sum are read back from the copy just written, not from the source, so the line
        // describes the file in the backup.
        manifest << n << '\t' << fs::file_size(to, ec) << '\t' << sha256_of_file(to) << '\n';
        copied.push_back(n);
    }
    // The journal of the same moment: its seals are the copied files'.
    std::string journal;
    st = from.read_journal(journal);
    if (!st.success()) {
        from.rollback_unit();
        error = from.journal_location() + ": " + st.describe() + "; the backup in " + to_dir +
                " is not complete";
        return false;
    }
    // ok carries the first failure along: when the journal could not be written the kept copies
    // are not tried, and error keeps its message. Both steps belong to the unit, so they come
    // before the rollback.
    bool ok = journal.empty() || write_journal(journal, to_dir, manifest, copied, error);
    ok = ok && copy_printed(from, to_dir, manifest, copied, error);
    from.rollback_unit();  // read only: nothing to keep
    if (!ok) return false;
    // Written last, so a manifest stands only in a folder where the copying went through.
    st = io::replace_file((fs::path(to_dir) / kManifestName).string(), manifest.str());
    if (!st.success()) {
        error = std::string(kManifestName) + ": " + st.describe();
        return false;
    }
    return true;
}

// A folder without a manifest gives no problems, so a working folder can go through the same check
// as a backup.
std::vector<std::string> check_manifest(const std::string& dir) {
    std::vector<std::string> problems;
    std::string path = (fs::path(dir) / kManifestName).string();
    std::ifstream in(path);
    if (!in) return problems;
    std::map<std::string, bool> listed;
    std::string line;
    size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, size, sum;
        std::getline(fields, name, '\t');
        std::getline(fields, size, '\t');
        std::getline(fields, sum, '\t');
        std::string where = std::string(kManifestName) + ": line " + std::to_string(number) + ": ";
        // A slash is taken only in a kept copy's name; without that rule a line such as ../X would
        // lead the check out of dir. The sum has to be 64 characters, the length of a SHA-256 in
        // hex.
        if (name.empty() || size.empty() || sum.size() != 64 ||
            (name.find('/') != std::string::npos && !is_printed_entry(name))) {
            problems.push_back(where + "not a line of name, size and SHA-256");
            continue;
        }
        // Noted before the file is looked for, as even a missing file is listed. A rejected line
        // is not noted, so a suite file it meant to name is reported again below.
        listed[name] = true;
        fs::path file = fs::path(dir) / name;
        std::error_code ec;
        if (!fs::exists(file, ec)) {
            problems.push_back(name + ": listed in the manifest but missing");
            continue;
        }
        // The sizes are compared first and the file is read for its sum only when they agree, so a
        // file of the wrong size gives one message.
        if (std::to_string(fs::file_size(file, ec)) != size)
            problems.push_back(name + ": " + std::to_string(fs::file_size(file, ec)) +
                               " bytes, the manifest says " + size);
        else if (sha256_of_file(file.string()) != sum)
            problems.push_back(name + ": its SHA-256 differs from the manifest's");
    }
    for (const std::string& n : suite_files_in(dir))
        if (!listed.count(n)) problems.push_back(n + ": not in the manifest");
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(dir) / kPrintedFolder, ec)) {
        std::string n = std::string(kPrintedFolder) + "/" + e.path().filename().string();
        if (!listed.count(n)) problems.push_back(n + ": not in the manifest");
    }
    return problems;
}

int cmd_backup(const Args& args) {
    if (args.size() != 1) {
        std::cerr << "usage: orvfile backup DIR\n";
        return 2;
    }
    std::string error;
    std::vector<std::string> copied;
    if (!backup_practice(data_engine(), args[0], error, copied)) {
        std::cerr << "orvfile: " << error << "\n";
        return 1;
    }
    // The count takes in the journal and the kept copies but not the manifest: 12 suite files, a
    // journal and 3 kept copies make 16.
    std::cout << "orvfile: " << copied.size() << " files copied to " << args[0]
              << " with their manifest\n";
    return 0;
}

}  // namespace orv::tools
