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

class Engine;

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
    virtual FileStatus insert(std::string_view key, std::string_view record) {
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

    FileStatus over() const {
        return FileStatus::bad_mode(location_ + ": its write is committed already");
    }

  private:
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

// Held for as long as the holder needs walkouts and posting runs kept off
// the queue (DataFiles::hold_queue); let go when it goes.
class QueueHold {
  public:
    virtual ~QueueHold() = default;
};

// What a unit of work over the whole practice is for: it says what the
// folder holds for it. A database's unit is one transaction on one
// snapshot, whatever it is for.
enum class UnitFor {
    // Files written through the engine land together at the commit or not
    // at all: the folder builds each replacement beside its file and puts
    // them all in place at the commit.
    Writing,
    // The practice read as of one moment: the folder keeps walkouts and
    // posting runs out with the queue's lock.
    Reading,
    // The same for a copy of the practice, which holds whole walkouts only:
    // an interrupted walkout append is taken back first.
    Copying,
};

// The practice's data files: the keyed and sequential files, the queue, the
// units of work that span files and the posting run's unit.
class DataFiles {
  public:
    virtual ~DataFiles() = default;

    // "folder /srv/practice" or "database host=... dbname=... schema=...",
    // for reports; never a password.
    virtual std::string describe() const = 0;
    // Where the practice is, as a person finds it: the folder's path from
    // the root, or the database as describe() names it.
    virtual std::string where() const = 0;
    // How a file is named in messages and statuses: its path in the folder,
    // its name in the database.
    virtual std::string location(std::string_view name) const = 0;
    // The file a user names on a command line (orvfile dump FILE): in a
    // folder, a path, whose own folder holds it (an engine of that folder
    // is returned, and name is the file's name in it); on a database, a file
    // of the practice by its name (null returned: this engine holds it).
    virtual std::unique_ptr<Engine> engine_of(const std::string& named, std::string& name) = 0;

    // A keyed file (indexed or relative). OpenMode::Output creates it empty
    // (replacing it whole); OpenMode::Build makes a file that must not exist
    // yet, kept out of sight until its unit commits.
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

    // A file of the practice copied whole, with its notes, into another
    // engine's practice (a backup's folder), consistent even while a
    // program writes it; a keyed file another program keeps locked longer
    // than wait_ms: status 61, nothing copied.
    virtual FileStatus back_up(const std::string& name, const FileShape& shape, Engine& into,
                               long wait_ms) = 0;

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

    // Walkouts and posting runs kept off the queue while the hold lasts,
    // for a command that writes the queue or the files a posting run writes
    // from outside the programs: the folder's queue lock (the queue made
    // when make_queue says so, else a missing queue needs no holding), an
    // interrupted walkout append taken back first. A database's units of
    // work keep each other apart: its hold holds nothing. Null on a failure.
    virtual std::unique_ptr<QueueHold> hold_queue(const io::LockWait& wait, bool make_queue,
                                                  FileStatus& status) = 0;

    // A unit of work over the whole practice, seeing it at one moment (for
    // what it is for, see UnitFor): what is written through the engine
    // until the commit lands together or not at all. wait: how long the
    // folder waits for the queue's lock.
    virtual FileStatus begin_unit(UnitFor why = UnitFor::Writing,
                                  const io::LockWait& wait = {}) = 0;
    virtual FileStatus commit_unit() = 0;
    virtual void rollback_unit() = 0;

    // Begins a posting run's unit of work (posting_unit.h); the keyed files
    // opened through the engine until it ends belong to it.
    // wait: how long another run's lock is waited for, and who is told
    // who holds it.
    virtual std::unique_ptr<PostingUnit> begin_posting(FileStatus& status,
                                                       const io::LockWait& wait = {}) = 0;
};

// The archive: what the practice keeps beside its files and never rewrites,
// the kept copies of printed documents and the posting journal.
class Archive {
  public:
    virtual ~Archive() = default;

    // Kept copies of printed documents (archive.h), each kept once and
    // never rewritten: the same name kept again is the same copy. The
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
    // How the journal is named in messages.
    virtual std::string journal_location() const = 0;
};

// Administration: the logins a practice on a database is worked with and
// the roles that give them their rights. A folder has no logins of its own:
// its users are the Unix users, its rights the files' modes and group.
class Administration {
  public:
    virtual ~Administration() = default;

    // The practice's two working roles on a database, recorded as the
    // practice's and granted exactly what their programs use (the rights
    // table of practice_rules.h and doc/storage.md): front_desk reads the
    // master, procedure, practice and history files, reads and adds to the
    // queue and keeps printed copies; posting takes the queue and adds to
    // history, its seals and the journal. A role that is missing is made
    // when the login may make roles, else the status says who must. Logins
    // are made members of them. rights tells, right by right, what the
    // server says each role holds afterwards; not_done what the owner could
    // not bring to the rules (a table another login owns). A folder refuses:
    // its file modes and group do this.
    struct RoleRight {
        std::string role, object, privilege, column;
        bool held = false;
    };
    virtual FileStatus grant_roles(const std::string& front_desk, const std::string& posting,
                                   std::vector<RoleRight>& rights,
                                   std::vector<std::string>& not_done) = 0;
    // The same, failing where the server says a right is not held.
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
    virtual std::string login() const = 0;
    // The role a login needs for work ("owner", "front desk", "posting"),
    // as the practice names it; "" when it does not say (a folder never
    // does).
    virtual std::string role_for(const std::string& work) = 0;
    // Why this run's login may not do a command that needs one of works
    // (as role_for names them), in one line naming the role it needs; ""
    // when it may, or when the practice does not say.
    virtual std::string refusal_for(const std::vector<std::string>& works) = 0;
    // The run's login and the practice's working roles; a folder, which
    // has none, refuses.
    virtual FileStatus login_roles(LoginRoles& roles) = 0;
};

// A practice's storage engine: its data files, its archive and its
// administration, handed to the programs in their run-time context. Each
// engine is a folder of its own under runtime/storage/ (engines.h).
class Engine : public DataFiles, public Archive, public Administration {};

// A file of one engine's practice written whole into another's, record for
// record, a keyed file with its notes (a history file's seals among them),
// within whatever unit the target has begun: what back_up does between
// engines of two kinds.
FileStatus copy_file_records(Engine& from, const std::string& name, const FileShape& shape,
                             Engine& to);

}  // namespace orv
