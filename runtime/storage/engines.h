// The storage engines there are, each in a folder of its own under this
// room (folder/, postgres/), made through these functions: nothing outside
// the storage room includes an engine's folder. Which engine a run uses is
// the run-time context's choice (runtime/engine_choice.h); a third engine
// is a third folder and a third function here.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "runtime/base/file_status.h"
#include "runtime/storage/commit_hook.h"
#include "runtime/storage/engine.h"

namespace orv {

// The folder engine over dir ("." for the current folder).
std::unique_ptr<Engine> folder_engine(std::string dir);

// A practice's folder made new at target, which must not exist or be an
// empty folder: every file written through the engine is built out of
// sight, and its commit_unit puts the whole folder in place, all or
// nothing; rolled back, or gone without a commit, it leaves none. A
// failure's reason says what became of the copy.
std::unique_ptr<Engine> new_folder_practice(const std::string& target, FileStatus& status);

// The database engine over the database a libpq connection string names.
// On a failure the status says why and names the database, never its
// password.
// reads_only: a report that writes nothing, which on a formation (a
// setting of several hosts) is welcome to a standby, so that month-end
// reports do not load the primary.
std::unique_ptr<Engine> database_engine(const std::string& conninfo, FileStatus& status,
                                        bool reads_only = false);

// Whether a database setting holds a password (which a command line must
// not: others can read it).
bool database_setting_names_password(const std::string& setting);

// For the fault tests: hook is called at each COMMIT of a database
// engine's units (commit_hook.h); false, and nothing done, on the folder.
bool set_commit_hook(Engine& engine, CommitHook hook);

// notice is told when a database engine begins waiting for its server
// (true: an answer slow past a moment, or a formation's new primary being
// looked for) and when the wait ends (false); false, and nothing done, on
// the folder, which never waits for a server.
bool set_server_wait_notice(Engine& engine, std::function<void(bool waiting)> notice);

}  // namespace orv
