// The rules a practice's schema keeps on a shared server, where the logins
// are front-desk clerks, the nightly posting job and the practice's owner,
// and other practices' schemas sit beside it:
//
//   - every table of the practice belongs to the schema's owner, whichever
//     login's run made it: a year's first posting makes its history file
//     through orv_new_history, a function of the owner's that the posting
//     role may call;
//   - each role holds exactly the rights its programs use (kRights), and
//     nothing on the schema itself but USAGE;
//   - the queue numbers its rows itself (GENERATED ALWAYS, no login may
//     give a number) and takes only rows of the queue's layout; the posting
//     run puts its queue's head back under numbers already given out,
//     through orv_requeue;
//   - posted history, the journal and kept copies are only ever added to
//     (a trigger refuses UPDATE, DELETE and TRUNCATE to every role), and a
//     seal's notes are changed by nobody but the owner;
//   - a kept copy's time, login and SHA-256 are the server's;
//   - posting runs exclude each other by a lock on orv_posting, a table
//     only the posting role may lock.
//
// The owner applies them: at a practice's making, and to a practice made by
// an earlier version at the owner's next write or orvfile roles. Until then
// the practice works as that version left it.
#pragma once

#include <string>
#include <vector>

#include "runtime/base/file_status.h"
#include "runtime/storage/postgres/connection.h"

namespace orv::pg {

// The rules this build applies; a schema records the ones it follows in
// orv_rules() (none: 0).
inline constexpr int kRulesVersion = 1;

// What the connected login is to the practice.
struct Standing {
    bool schema_exists = false;
    bool catalog = false;  // orv_files and orv_notes are there
    int rules = 0;
    bool owner = false;      // may act as the schema's owner (a member of it, or superuser)
    std::string owner_role;  // the schema's owner
    std::string login;       // the database login (session_user)
    std::string front_desk, posting;  // the working roles, when recorded
};
FileStatus read_standing(Connection& c, Standing& s);

// The owner brings the practice's schema to the rules (tables made when
// missing), in one unit. What it could not do (a table another login owns)
// goes to not_done, each a line saying what a superuser must do.
FileStatus apply_rules(Connection& c, const Standing& s, std::vector<std::string>& not_done);

// A table made new by the owner: its triggers, its constraint and the
// roles' rights on it.
FileStatus rule_new_table(Connection& c, const Standing& s, const std::string& name);

// The rights of the two working roles, as orvfile roles grants them.
struct Right {
    std::string work;  // "front desk" or "posting"
    std::string role;
    std::string object;     // a table's name, or "schema", or a function
    std::string privilege;  // SELECT, INSERT, UPDATE, DELETE, USAGE, EXECUTE
    std::string column;     // empty: the whole table
    bool held = false;
};

// Records the two roles as the practice's, takes every right either holds
// on the practice and grants exactly kRights (files: the practice's data
// files), in one unit; then reads back what each role holds.
FileStatus grant_exactly(Connection& c, const Standing& s, const std::string& front_desk,
                         const std::string& posting, const std::vector<std::string>& files,
                         std::vector<Right>& rights);

// The rights a file's table gives each role, as GRANT spells them ("" none).
struct FileRights {
    std::string front_desk, posting;
};
FileRights rights_of(const std::string& table);

}  // namespace orv::pg
