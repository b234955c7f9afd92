// The storage engine: where the practice's data files live.
//
// Every data file of a practice sits behind one engine, chosen once per run
// and handed to the programs in their run-time context. The folder engine
// keeps today's files in a folder (flat sequential files, one SQLite
// database per keyed file); the database engine keeps every file of the
// practice in one schema of a PostgreSQL database, so that several
// workstations share one practice. The programs name files as users do
// (PATIENT.DAT, HISTRY92.DAT); what a name means is the engine's.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/file_status.h"
#include "runtime/storage/archive.h"
#include "runtime/storage/file_names.h"
#include "runtime/storage/keyed_file.h"
#include "runtime/storage/posix_io.h"
#include "runtime/storage/posting_unit.h"

namespace orv {

// What a data file is, as far as the engine cares: a sequential file of
// fixed-length records, or a keyed file of the layout.
struct FileShape {
    bool sequential = false;
    RecordLayout layout;
};

// A keyed file being written as one unit: replaced whole (built out of
// sight and put in place by commit) or added to. Destroyed without a
// commit, it leaves the file as it was.
class KeyedWrite {
  public:
    virtual ~KeyedWrite() = default;
    // A record, or a note kept beside the records, into the unit. Once the
    // unit is committed (or its commit failed) the write is over: "48".
    FileStatus insert(std::string_view key, std::string_view record) {
        KeyedStore* into = records();
        return into ? into->insert(key, record) : over();
    }
    FileStatus set_note(std::string_view name, std::string_view value) {
        KeyedStore* into = records();
        return into ? into->set_note(name, value) : over();
    }
    virtual FileStatus commit() = 0;

  protected:
    explicit KeyedWrite(std::string location) : location_(std::move(location)) {}
    // What the unit writes into; null once it is committed.
    virtual KeyedStore* records() = 0;

  private:
    FileStatus over() const {
        return FileStatus::bad_mode(location_ + ": its write is committed already");
    }
    std::string location_;
};

// Who the run's login is on a database, and the practice's two working
// roles (those grant_roles made) with whether the login is in each: what a
// refusal of the login's rights is explained with. A role's name is empty
// when the practice has none of that kind.
struct LoginRoles {
    std::string login;
    std::string front_desk, posting;
    bool in_front_desk = false, in_posting = false;
    bool owner = false;  // the login owns the practice's tables
};

// What became of records handed to the queue: there, not there, or not
// known (the answer to a database's COMMIT was lost and the server could
// not be asked afterwards).
enum class Queued { No, Yes, Unknown };

class Engine {
  public:
    virtual ~Engine() = default;

    // "folder /srv/practice" or "database host=... dbname=... schema=...",
    // for reports; never a password.
    virtual std::string describe() const = 0;
    virtual bool is_folder() const = 0;
    // How a file is named in messages and statuses: its path in the folder,
    // its name in the database.
    virtual std::string location(std::string_view name) const = 0;

    // A keyed file (indexed or relative). OpenMode::Output creates it empty
    // (replacing it whole); OpenMode::Build makes a file that must not exist
    // yet, inside a unit of work already begun.
    virtual std::unique_ptr<KeyedStore> open_keyed(const std::string& name, OpenMode mode,
                                                   const RecordLayout& layout,
                                                   FileStatus& status) = 0;

    // Every record of a file in order: key order for a keyed file (with
    // its key), file order for a sequential one (key empty). A missing
    // file is status 35.
    virtual FileStatus each_record(
        const std::string& name, const FileShape& shape,
        const std::function<void(std::string_view key, std::string_view record)>& each) = 0;
    // Replaces a file whole with these records (keys for keyed files), or
    // with append adds them to it, as one unit: the file ends up holding
    // the old records plus these, or only these, or is left as it was.
    virtual FileStatus write_whole(const std::string& name, const FileShape& shape,
                                   const std::vector<std::pair<std::string, std::string>>& records,
                                   bool append) = 0;
    virtual std::unique_ptr<KeyedWrite> write_keyed(const std::string& name,
                                                    const RecordLayout& layout, bool append,
                                                    FileStatus& status) = 0;
    virtual bool exists(const std::string& name) = 0;
    // The names of the practice's data files the engine holds.
    virtual FileStatus list_files(std::vector<std::string>& names) = 0;

    // The queue (ARTRANS.DAT): one walkout's records added in one unit of
    // work, in order, all of them or none. Never waits for a posting run
    // longer than the engine must.
    // wait: how long a lock another program holds is waited for. queued
    // tells whether the records are in the queue, which a failure after
    // they reached it (a sync, a commit whose answer was lost) leaves Yes;
    // the engine never sends them again by itself.
    virtual FileStatus append_queue(const std::vector<std::string>& records,
                                    const io::LockWait& wait, Queued& queued) = 0;
    // The same where only "surely queued" matters: not known is not queued.
    FileStatus append_queue(const std::vector<std::string>& records, const io::LockWait& wait,
                            bool& queued) {
        Queued q = Queued::No;
        FileStatus st = append_queue(records, wait, q);
        queued = q == Queued::Yes;
        return st;
    }

    // A unit of work over the whole practice, seeing it at one moment:
    // what is written through the engine until the commit lands together
    // or not at all. The folder writes each file whole on its own; there
    // the unit is only a bracket (a whole-practice copy into a folder is
    // built in a folder of its own instead).
    virtual FileStatus begin_unit() { return FileStatus::ok(); }
    virtual FileStatus commit_unit() { return FileStatus::ok(); }
    virtual void rollback_unit() {}

    // Kept copies of printed documents (archive.h), each kept once
    // and never rewritten: the same name kept again is the same copy. The
    // folder keeps each as a file of its PRINTED folder; a database keeps
    // them in a table of the practice that is only ever inserted into.
    virtual FileStatus keep_printed(const KeptDocument& doc, const std::string& bytes) = 0;
    // A chart's kept copies, oldest first (every chart's for an empty
    // chart); none kept is no failure.
    virtual FileStatus kept_printed(const std::string& chart, std::vector<KeptDocument>& docs) = 0;
    virtual FileStatus read_printed(const KeptDocument& doc, std::string& bytes) = 0;
    // How a kept copy is named in messages.
    virtual std::string printed_location(const KeptDocument& doc) const = 0;

    // The posting journal: each run's block appended whole, never
    // rewritten; read back whole, blocks in order ("" when no run has
    // written one). The folder's is POSTING.LOG; a database's is a table
    // of the practice, a row a run.
    virtual FileStatus append_journal(const std::string& block) = 0;
    virtual FileStatus read_journal(std::string& text) = 0;

    // The practice's two working roles on a database, recorded as the
    // practice's and granted exactly what their programs use (the rights
    // table of practice_rules.h and the README): front_desk reads the
    // master, procedure, practice and history files, reads and adds to the
    // queue and keeps printed copies; posting takes the queue and adds to
    // history, its seals and the journal. A role that is missing is made
    // when the login may make roles, else the status says who must. Logins
    // are made members of them. rights tells, right by right, what the
    // server says each role holds afterwards; not_done what the owner could
    // not bring to the rules (a table another login owns). On the folder
    // the file modes and groups do this.
    struct RoleRight {
        std::string role, object, privilege, column;
        bool held = false;
    };
    virtual FileStatus grant_roles(const std::string& front_desk, const std::string& posting,
                                   std::vector<RoleRight>& rights,
                                   std::vector<std::string>& not_done) {
        (void)front_desk;
        (void)posting;
        rights.clear();
        not_done.clear();
        return FileStatus::bad_mode("roles are a database's; a folder's are its Unix group");
    }
    FileStatus grant_roles(const std::string& front_desk, const std::string& posting) {
        std::vector<RoleRight> rights;
        std::vector<std::string> not_done;
        FileStatus st = grant_roles(front_desk, posting, rights, not_done);
        for (const RoleRight& r : rights)
            if (st.success() && !r.held)
                st = FileStatus::no_permission(r.role + " was not granted " + r.privilege + " on " +
                                               r.object);
        return st;
    }

    // The database login a run works as ("" on the folder, whose user is
    // the Unix user's).
    virtual std::string login() const { return ""; }
    // The role a login needs for work ("owner", "front desk", "posting"),
    // as the practice names it; "" when it does not say.
    virtual std::string role_for(const std::string& work) {
        (void)work;
        return "";
    }
    // Why this run's login may not do a command that needs one of works
    // (as role_for names them), in one line naming the role it needs; ""
    // when it may, or when the practice does not say.
    virtual std::string refusal_for(const std::vector<std::string>& works) {
        (void)works;
        return "";
    }

    // The run's login and the practice's working roles, on a database.
    virtual FileStatus login_roles(LoginRoles& roles) {
        roles = LoginRoles();
        return FileStatus::bad_mode("roles are a database's; a folder's are its Unix group");
    }

    // Begins a posting run's unit of work (posting_unit.h); the keyed files
    // opened through the engine until it ends belong to it.
    // wait: how long another run's lock is waited for, and who is told
    // who holds it.
    virtual std::unique_ptr<PostingUnit> begin_posting(FileStatus& status,
                                                       const io::LockWait& wait = {}) = 0;
};

}  // namespace orv
