// orvfile copy-practice FROM TO: a whole practice between a folder and a
// database, either way, all or nothing.
//
// FROM and TO are each a folder or a libpq connection string (one holding
// "=" or starting with postgresql://). A password is never taken on the
// command line, where other users' ps would show it: it comes from
// ~/.pgpass, a service file or PGPASSWORD, as libpq has it.
//
// The posting journal and the kept copies of printed documents go with
// the files, each copy checked against its SHA-256 on the way.
//
// All or nothing: into a database, every file is written in one
// transaction; into a folder, the files are built in a new folder beside
// it, which is renamed into place whole. An empty folder made ready for a
// restore (the practice's group, its set-group-id bit) is kept: the copy is
// built in a folder inside it, which takes its group, and only once whole
// are its files moved up, so a clerk restores into it without writing to
// its parent and the folder stays the group's. The source is read at one moment:
// a database in one snapshot, a folder under the queue's lock, so no
// posting run is half-way while it is copied.
#include <filesystem>
#include <iostream>

#include "records/statement_layout.h"
#include "records/suite_files.h"
#include "runtime/engine_choice.h"
#include "runtime/storage/engines.h"
#include "runtime/storage/file_names.h"
#include "runtime/storage/posix_io.h"
#include "tools/commands.h"
#include "tools/data_file.h"
#include "tools/kept_copies.h"

namespace orv::tools {
namespace {

namespace fs = std::filesystem;

bool is_database(const std::string& where) {
    return where.find('=') != std::string::npos || where.rfind("postgresql://", 0) == 0 ||
           where.rfind("postgres://", 0) == 0;
}

struct Side {
    std::unique_ptr<Engine> engine;
    std::string shown;
};

bool open_side(const std::string& where, Side& side, std::string& error) {
    if (is_database(where) && database_setting_names_password(where)) {
        error =
            "a password on the command line is refused (others can see it); put it in "
            "~/.pgpass or a service file";
        return false;
    }
    FileStatus st;
    side.engine =
        is_database(where) ? engine_from_setting(".", where.c_str(), st) : folder_engine(where);
    if (!side.engine) {
        error = st.describe();
        return false;
    }
    side.shown = side.engine->describe();
    return true;
}

std::vector<std::string> suite_files(Engine& e, FileStatus& st) {
    std::vector<std::string> all, names;
    st = e.list_files(all);
    for (const std::string& n : all)
        if (suite_file_kind(n)) names.push_back(n);
    return names;
}

// Every file of from written into to, within whatever unit to has begun,
// the posting journal that records the history files' seals, and the kept
// copies of printed documents, so that orvfile reprint works on either side.
bool copy_files(Engine& from, Engine& to, const std::vector<std::string>& names,
                std::string& error) {
    for (const std::string& n : names) {
        FileStatus st = copy_whole_file(from, to, n);
        if (!st.success()) {
            error = n + ": " + st.describe();
            return false;
        }
    }
    std::string journal;
    FileStatus st = from.read_journal(journal);
    if (st.success() && !journal.empty()) st = to.append_journal(journal);
    if (!st.success()) {
        error = "the posting journal: " + st.describe();
        return false;
    }
    return copy_kept_copies(from, to, error);
}

}  // namespace

bool copy_practice(const std::string& from_where, const std::string& to_where, std::string& error) {
    Side from, to;
    if (!open_side(from_where, from, error)) return false;
    if (!is_database(to_where)) {
        std::error_code ec;
        if (fs::exists(to_where) && !fs::is_empty(to_where, ec)) {
            error = to_where + " is not empty; copy into a new folder";
            return false;
        }
    } else if (!open_side(to_where, to, error)) {
        return false;
    }
    // The source at one moment.
    FileStatus st =
        from.engine->begin_unit(UnitFor::Copying, said_wait(from.engine->location(kQueueName)));
    std::vector<std::string> names;
    if (st.success()) names = suite_files(*from.engine, st);
    if (!st.success()) {
        error = from.shown + ": " + st.describe();
        return false;
    }
    if (names.empty()) {
        error = from.shown + " holds none of the suite's files";
        return false;
    }
    if (to.engine) {
        std::vector<std::string> there = suite_files(*to.engine, st);
        if (!st.success() || !there.empty()) {
            error = to.shown + (st.success() ? " already holds a practice's files (" + there[0] +
                                                   "); copy into an empty schema"
                                             : ": " + st.describe());
            return false;
        }
        st = to.engine->begin_unit();
        if (!st.success() || !copy_files(*from.engine, *to.engine, names, error)) {
            if (!st.success()) error = to.shown + ": " + st.describe();
            to.engine->rollback_unit();
            error += "; nothing was copied";
            return false;
        }
        st = to.engine->commit_unit();
        if (!st.success()) {
            error = to.shown + ": " + st.describe() + "; nothing was copied";
            return false;
        }
        return true;
    }
    // Into a folder: built beside it (or inside the empty folder that is
    // there), then put in place whole.
    auto built = new_folder_practice(to_where, st);
    if (!built) {
        error = st.reason();
        return false;
    }
    if (!copy_files(*from.engine, *built, names, error)) {
        built->rollback_unit();
        error += "; nothing was copied";
        return false;
    }
    st = built->commit_unit();
    if (!st.success()) error = st.reason();
    return st.success();
}

int cmd_copy_practice(const Args& args) {
    // An empty FROM or TO (an unset variable on the command line) names
    // nothing to copy from or into.
    if (args.size() != 2 || args[0].empty() || args[1].empty()) {
        std::cerr << "usage: orvfile copy-practice FROM TO\n";
        return 2;
    }
    std::string error;
    if (!copy_practice(args[0], args[1], error)) {
        std::cerr << "orvfile: " << error << "\n";
        return 1;
    }
    return 0;
}

}  // namespace orv::tools

namespace orv::tools {

int cmd_roles(const Args& args) {
    if (args.size() != 2) {
        std::cerr << "usage: orvfile roles FRONT-DESK-ROLE POSTING-ROLE\n";
        return 2;
    }
    // The monthly statements' record is made here, by the owner, when the
    // practice has none yet, so that its table is the owner's like the
    // others and the office's login adds to it. Another login leaves it to
    // the owner; what it may not grant is said below.
    Engine& engine = data_engine();
    FileStatus st;
    if (!engine.exists(statement_record::kFileName) && engine.refusal_for({"owner"}).empty())
        st = engine.write_whole(
            statement_record::kFileName,
            FileShape{false, RecordLayout{Organisation::Indexed, statement_record::kLength, 0,
                                          statement_record::kKeyLength}},
            {}, false);
    std::vector<Engine::RoleRight> rights;
    std::vector<std::string> not_done;
    if (st.success()) st = engine.grant_roles(args[0], args[1], rights, not_done);
    // What the server says each role holds now, not what was asked of it:
    // a login that may not grant gets warnings, not errors, from GRANT.
    size_t missing = 0;
    for (const Engine::RoleRight& r : rights) {
        std::string what = r.privilege + (r.column.empty() ? "" : " (" + r.column + ")");
        std::cout << (r.held ? "granted      " : "NOT GRANTED  ") << r.role << "  " << r.object
                  << "  " << what << "\n";
        if (!r.held) ++missing;
    }
    for (const std::string& n : not_done) std::cout << "NOT DONE     " << n << "\n";
    if (!st.success()) std::cerr << "orvfile: " << st.describe() << "\n";
    if (!st.success() || missing || !not_done.empty()) {
        std::cerr << "orvfile: the roles on " << engine.describe() << " are not as they must be";
        if (missing) std::cerr << ": " << missing << " rights not granted";
        std::cerr << "\n";
        return 1;
    }
    std::cout << "orvfile: " << args[0] << " and " << args[1] << " granted on " << engine.describe()
              << "\n";
    return std::cout.flush() ? 0 : 1;
}

}  // namespace orv::tools
