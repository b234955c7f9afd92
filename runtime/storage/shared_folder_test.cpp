// Files made for a group of clerks sharing one folder: the mode the umask
// gives, the mode and group of a replaced file kept, the group of a
// set-group-id folder, temporary files of their own that never follow a
// planted link, and locks whose waits are bounded and said.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>

#include "records/layouts.h"
#include "records/suite_files.h"
#include "runtime/printer/print_device.h"
#include "runtime/sort/sort.h"
#include "runtime/storage/keyed_file.h"
#include "runtime/storage/posix_io.h"
#include "runtime/storage/sequential_file.h"
#include "tests/support/fixture.h"
#include "tools/backup.h"
#include "tools/commands.h"
#include "tools/import.h"

namespace orv {
namespace {

using testing::read_bytes;
using testing::TempDir;

// Sets the umask for a scope. The umask belongs to the whole process, so the destructor puts the
// old one back even when an ASSERT returns early, and later tests are not run under it.
struct Umask {
    explicit Umask(mode_t m) : old(::umask(m)) {}
    ~Umask() { ::umask(old); }
    mode_t old;
};

// Uses lstat so that a link found under the name is described itself, not the file it points to.
struct stat stat_of(const std::string& path) {
    struct stat sb {};
    EXPECT_EQ(::lstat(path.c_str(), &sb), 0) << path;
    return sb;
}

// The names left in the folder beside the data files.
std::vector<std::string> names_in(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    // Directory order is not fixed; sorting lets two listings be compared with ==.
    std::sort(names.begin(), names.end());
    return names;
}

// Each way the programs and orvfile make or replace a file, writing the
// file named; the first record differs between calls.
struct Maker {
    const char* what;
    const char* name;
    std::function<void(const TempDir&, int call)> make;
};

// Sixty characters: 30 fixed, two for 10 + call, a zero and 27 blanks. Call 0 gives "10" and call
// 1 gives "11"; a call of 90 or more would make the line a character too long.
std::string history_line(int call) {
    return "000123260104101000123001500000" + std::to_string(10 + call) + "0" +
           std::string(27, ' ');
}

// The tests below walk this table, with call 0 to make a file and call 1 to make it again. An
// ASSERT inside an entry returns from that entry only, so the walking test goes on to its own
// checks. Where one folder serves the whole table, later entries meet the files that earlier ones
// left, so the order counts.
const Maker kMakers[] = {
    {"a whole-file replace (practice data, emptied queue)", "STATIC.DAT",
     [](const TempDir& d, int call) {
         ASSERT_TRUE(
             io::replace_file(d.file("STATIC.DAT"), std::string(360, 'a' + call)).success());
     }},
    {"a walkout's append", "ARTRANS.DAT",
     [](const TempDir& d, int) {
         // The first call creates the queue through open_extend, and a second adds a record to the
         // same file. The append also makes and removes its size note, so this entry tries that
         // file's name as well.
         SequentialFile q(d.file("ARTRANS.DAT"), transaction::kLength);
         ASSERT_TRUE(q.open_extend().success());
         EXPECT_TRUE(q.write_record(transaction::empty_queue_record()).success());
         ASSERT_TRUE(q.close_file().success());
     }},
    {"a keyed file made empty (open_output)", "PROCEDUR.DAT",
     [](const TempDir& d, int) {
         auto engine = d.engine();
         IndexedFile f = procedure_file(*engine);
         ASSERT_TRUE(f.open_output().success());
         EXPECT_TRUE(f.close_file().success());
     }},
    {"a year's first posting (open_new)", "HISTRY27.DAT",
     [](const TempDir& d, int call) {
         // Removed before a second call so that open_new again finds no such year. The file is
         // then a new one, with nothing of the old mode or group to keep.
         if (call > 0) std::filesystem::remove(d.file("HISTRY27.DAT"));
         auto engine = d.engine();
         IndexedFile f = history_file(*engine, "HISTRY27.DAT");
         ASSERT_TRUE(f.open_new().success());
         f.record() = history_line(call);
         ASSERT_TRUE(f.write_record().success());
         ASSERT_TRUE(f.commit_unit().success());
         EXPECT_TRUE(f.close_file().success());
     }},
    {"orvfile load of a keyed file", "HISTRY26.DAT",
     [](const TempDir& d, int call) { testing::load(d, "HISTRY26.DAT", {history_line(call)}); }},
    {"orvfile load of the queue", "ARTRANS.DAT",
     [](const TempDir& d, int) {
         testing::load(d, "ARTRANS.DAT", {transaction::empty_queue_record()});
     }},
    {"orvfile import-procedures", "PROCEDUR.DAT",
     [](const TempDir& d, int call) {
         // The call is the last digit of the procedure code: 01110 first, then 01111.
         std::string csv = "procedure_code,description_1,description_2,standard_fee\n0111" +
                           std::to_string(call) + ",EXAM,,45.00\n";
         auto outcome = tools::import_procedures(d.path(), "procs.csv", csv, call > 0, 2026);
         EXPECT_EQ(outcome.error, "");
     }},
    {"a statement printed to LPT1.PRN", "LPT1.PRN",
     [](const TempDir& d, int) {
         // An empty path means the default LPT1.PRN in the current directory, so this entry moves
         // into the test's folder. Whoever runs it must put the directory back afterwards.
         PrintDevice p("");
         std::filesystem::current_path(d.path());
         EXPECT_TRUE(p.open_output().success());
         EXPECT_TRUE(p.write_before("STATEMENT", PrintDevice::kPage).success());
         ASSERT_TRUE(p.close_file().success());
     }},
};

TEST(SharedFolder, NewFilesTakeMode0666UnderTheUmask) {
    auto cwd = std::filesystem::current_path();
    for (mode_t mask : {022, 002, 007, 077})
        for (const Maker& m : kMakers) {
            TempDir dir;
            // Set after the folder is made, so the mask bears on the files and not on the folder.
            // The folder is new for each pair, so no file has an earlier mode to keep.
            Umask u(mask);
            m.make(dir, 0);
            // Masks 022, 002, 007 and 077 should give 0644, 0664, 0660 and 0600. Keeping 07777
            // drops the file type bits but would still show a stray set-id bit.
            EXPECT_EQ(stat_of(dir.file(m.name)).st_mode & 07777, 0666 & ~mask)
                << m.what << " under umask " << std::oct << mask;
            std::filesystem::current_path(cwd);
        }
}

TEST(SharedFolder, SQLiteJournalsTakeTheirFilesMode) {
    TempDir dir;
    // Under 007 the data file is made 0660, which is the mode the journal is then expected to
    // have.
    Umask u(007);
    testing::load(dir, "HISTRY26.DAT", {history_line(0)});
    auto engine = dir.engine();
    IndexedFile f = history_file(*engine, "HISTRY26.DAT");
    ASSERT_TRUE(f.open_io().success());
    ASSERT_TRUE(f.begin_unit().success());
    f.record() = history_line(1);
    // Turns the fourteenth character from 0 to 2, so the new line differs from the loaded one near
    // its front too, not only in the digits that call sets.
    f.record()[13] = '2';
    ASSERT_TRUE(f.write_record().success());
    // The journal is there while the unit is open; a clerk whose program
    // dies leaves it for the next clerk to roll back.
    ASSERT_TRUE(io::file_exists(dir.file("HISTRY26.DAT-journal")));
    EXPECT_EQ(stat_of(dir.file("HISTRY26.DAT-journal")).st_mode & 07777, 0660);
    f.rollback_unit();
}

// A group the test may give files: a supplementary group of this user
// other than its own, or any group for root.
std::optional<gid_t> another_group() {
    // For root the number need not belong to a group that exists: chown takes a bare id.
    if (::geteuid() == 0) return static_cast<gid_t>(::getegid() + 4242);
    gid_t groups[64];
    // With more than 64 groups getgroups returns -1, the loop does not run, and the callers carry
    // on as if there were no second group.
    int n = ::getgroups(64, groups);
    for (int i = 0; i < n; ++i)
        if (groups[i] != ::getegid()) return groups[i];
    return std::nullopt;
}

TEST(SharedFolder, AReplacedFileKeepsItsModeAndGroup) {
    auto group = another_group();
    auto cwd = std::filesystem::current_path();
    for (const Maker& m : kMakers) {
        if (std::string(m.name) == "LPT1.PRN") continue;  // appended to, never replaced
        TempDir dir;
        // Under 077 a newly made file would be 0600, so finding 0640 after the second call shows
        // that the mode was carried over and not made afresh.
        Umask u(077);
        m.make(dir, 0);
        ASSERT_EQ(::chmod(dir.file(m.name).c_str(), 0640), 0);
        if (group) {
            // An owner of -1 leaves the owner as it is; only the group changes.
            ASSERT_EQ(::chown(dir.file(m.name).c_str(), static_cast<uid_t>(-1), *group), 0);
        }
        m.make(dir, 1);
        struct stat sb = stat_of(dir.file(m.name));
        if (std::string(m.name) != "HISTRY27.DAT") {  // made new each time
            EXPECT_EQ(sb.st_mode & 07777, 0640u) << m.what;
            if (group) {
                EXPECT_EQ(sb.st_gid, *group) << m.what;
            }
        }
        std::filesystem::current_path(cwd);
    }
    if (!group) std::cout << "this user has no second group: only the modes were checked\n";
}

TEST(SharedFolder, ASetGroupIdFolderGivesItsGroup) {
    auto group = another_group();
    if (!group) GTEST_SKIP() << "this user has no second group to give the folder; not run";
    auto cwd = std::filesystem::current_path();
    for (const Maker& m : kMakers) {
        TempDir dir;
        ASSERT_EQ(::chown(dir.path().c_str(), static_cast<uid_t>(-1), *group), 0);
        // The leading 2 is the set-group-id bit, by which new files take the folder's group. That
        // group is not the process's own, so a match below can only have come from the folder.
        ASSERT_EQ(::chmod(dir.path().c_str(), 02770), 0);
        Umask u(007);
        m.make(dir, 0);
        EXPECT_EQ(stat_of(dir.file(m.name)).st_gid, *group) << m.what;
        std::filesystem::current_path(cwd);
    }
}

TEST(SharedFolder, TemporaryFilesAreUniqueAndNeverFollowAPlantedLink) {
    // The links' target lies in a second folder, so writing through a planted name shows as
    // changed bytes in victim, while the first folder's listing shows files left behind.
    TempDir dir, other;
    std::string victim = other.file("victim");
    EXPECT_TRUE(io::replace_file(victim, "the posting user's own file\n").success());
    // The names a writer once used for its temporaries, planted as links.
    for (const char* planted :
         {"STATIC.DAT.new", "ARTRANS.DAT.new", "ARTRANS.DAT.append.new", "HISTRY26.DAT.new",
          "HISTRY26.DAT.load", "PROCEDUR.DAT.import", "SORTWORK.TMP"})
        std::filesystem::create_symlink(victim, dir.file(planted));
    // Taken after the planting, so the links are part of what must still be there at the end.
    auto before = names_in(dir);
    auto cwd = std::filesystem::current_path();
    for (const Maker& m : kMakers) {
        // The printer file has a test of its own, and its name is not among those taken out of the
        // listing below.
        if (std::string(m.name) == "LPT1.PRN") continue;
        m.make(dir, 0);
        m.make(dir, 1);
        std::filesystem::current_path(cwd);
    }
    // A sort that spills to its work file.
    std::string queue;
    // The day runs from 10 to 29 and comes round again every 20 records, so each date occurs 20
    // times and the sort meets many equal dates.
    for (int i = 0; i < 400; ++i)
        queue += testing::queue_record("000123", "2601" + std::to_string(10 + i % 20), '1',
                                       "000123", "01110", "00001000");
    EXPECT_TRUE(io::replace_file(dir.file("ARTRANS.DAT"), queue).success());
    // The last argument is small (33 * 16 = 528) against 400 records, to make the sort spill.
    // Without a spill the work file, and the link planted under its name, would never be tried;
    // runs_spilled confirms that it happened.
    Sorter sorter(dir.file("SORTWORK.TMP"), transaction::kLength, {{6, 2}, {0, 6}, {6, 6}},
                  33 * 16);
    ASSERT_TRUE(sorter.sort_file(dir.file("ARTRANS.DAT")).success());
    EXPECT_GT(sorter.runs_spilled(), 1u);
    std::string r;
    size_t n = 0;
    while (sorter.sort_return(r).success()) ++n;
    EXPECT_EQ(n, 400u);
    EXPECT_TRUE(sorter.end_sort().success());
    EXPECT_EQ(read_bytes(victim), "the posting user's own file\n");
    auto after = names_in(dir);
    // Once the data files are taken out, a forgotten temporary or append note would be an extra
    // name, and a planted link that was replaced or removed would be a missing one.
    for (const char* data :
         {"STATIC.DAT", "PROCEDUR.DAT", "HISTRY26.DAT", "HISTRY27.DAT", "ARTRANS.DAT"})
        after.erase(std::remove(after.begin(), after.end(), data), after.end());
    // Nothing left behind but the data files and what was planted.
    EXPECT_EQ(after, before);

    std::set<std::string> names;
    // The files are closed but left in the folder, so each call must pass over the names already
    // used. The set merges equal names, so a size of 50 means none came twice.
    for (int i = 0; i < 50; ++i) {
        std::string made;
        int fd = -1;
        ASSERT_TRUE(io::create_unique(dir.file("X"), "", made, fd).success());
        ::close(fd);
        names.insert(made);
    }
    EXPECT_EQ(names.size(), 50u);
}

TEST(SharedFolder, TheDefaultPrinterFileIsRefusedWhenPlantedButASetPathIsUsedAsGiven) {
    TempDir dir, other;
    std::string victim = other.file("victim");
    EXPECT_TRUE(io::replace_file(victim, "").success());
    auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::filesystem::create_symlink(victim, "LPT1.PRN");
    PrintDevice planted("");
    EXPECT_NE(planted.test_printer(), kPrinterReady);
    // Opening and writing succeed even on the planted link, and the refusal comes from close_file.
    // A caller has to look at that status to learn that nothing was printed.
    EXPECT_TRUE(planted.open_output().success());
    EXPECT_TRUE(planted.write_before("PATIENT NAME AND ADDRESS", PrintDevice::kPage).success());
    FileStatus st = planted.close_file();
    EXPECT_TRUE(st.error());
    EXPECT_NE(st.reason().find("symbolic link"), std::string::npos) << st.reason();
    EXPECT_EQ(read_bytes(victim), "");
    // The administrator's setting may name a link (a spool file, a device).
    PrintDevice set(dir.file("LPT1.PRN"));
    EXPECT_EQ(set.test_printer(), kPrinterReady);
    EXPECT_TRUE(set.open_output().success());
    EXPECT_TRUE(set.write_before("REPORT", PrintDevice::kPage).success());
    EXPECT_TRUE(set.close_file().success());
    // write_before puts the text first and the page advance after it, hence the form feed at the
    // end.
    EXPECT_EQ(read_bytes(victim), "REPORT\f");
    std::filesystem::current_path(cwd);
}

TEST(SequentialFile, AFileLeftOpenWithRecordsIsNotWritten) {
    TempDir dir;
    EXPECT_TRUE(io::replace_file(dir.file("Q.DAT"), "AAAA").success());
    for (bool extend : {true, false}) {
        {
            // The inner block ends the object's life without close_file, so its destructor has to
            // drop the records. The extend pass tries this with the lock held, and the output pass
            // with a replacement pending.
            SequentialFile f(dir.file("Q.DAT"), 4);
            ASSERT_TRUE((extend ? f.open_extend() : f.open_output()).success());
            EXPECT_TRUE(f.write_record("BBBB").success());
            // The program unwinds without closing: a unit of work unfinished.
        }
        EXPECT_EQ(read_bytes(dir.file("Q.DAT")), "AAAA") << extend;
        // And the lock is let go with it.
        SequentialFile next(dir.file("Q.DAT"), 4);
        io::LockWait no_wait;
        // With no wait allowed, a lock still held fails at once instead of stalling the test. The
        // close that follows has nothing pending, so the file is still AAAA for the second pass.
        no_wait.limit_hundredths = 0;
        next.set_lock_wait(no_wait);
        EXPECT_TRUE(next.open_extend().success());
        EXPECT_TRUE(next.close_file().success());
    }
}

// A clock whose pauses let the other program's lock go at the nth.
struct ReleasingClock : ManualClock {
    ReleasingClock(io::FileLock& held, int at)
        : ManualClock("260105", "10000000"), held_(held), at_(at) {}
    void wait_briefly() override {
        ManualClock::wait_briefly();
        // The first pause counts as 1, so an at_ of 0 or -1 is never reached and the lock stays as
        // it was. The base clock moves on first, so the pause that frees the lock is counted in
        // the time waited.
        if (++pauses_ == at_) held_.release();
    }
    // A reference to the test's own lock, which must outlive the clock.
    io::FileLock& held_;
    int at_, pauses_ = 0;
};

TEST(FileLock, AWaitIsSaidAndBoundedOnTheClock) {
    TempDir dir;
    std::string queue = dir.file("ARTRANS.DAT");
    EXPECT_TRUE(io::replace_file(queue, "").success());
    struct Case {
        long limit;
        int released_at;  // the pause at which the holder lets go; 0 never
        std::string want;
        long waited;
        int said;
    };
    // In turn: a holder that never lets go, so the wait ends at its limit of 300 with 61; one that
    // lets go at the 50th pause, so the lock is had after 50; a limit of 0, which fails with no
    // pause and no message; and no holder at all, where nobody is told of a wait.
    for (const Case& c : {Case{300, 0, "61", 300, 1}, Case{300, 50, "00", 50, 1},
                          Case{0, 0, "61", 0, 0}, Case{300, -1, "00", 0, 0}}) {
        // Another program's lock: flock locks of two opens exclude each
        // other within one process too.
        io::FileLock holder;
        // A negative released_at leaves the file unlocked, unlike 0, which locks it and never lets
        // go.
        if (c.released_at >= 0) {
            ASSERT_TRUE(holder.acquire(queue, O_RDWR).success());
        }
        ReleasingClock clock(holder, c.released_at);
        int said = 0;
        io::LockWait wait;
        wait.clock = &clock;
        wait.limit_hundredths = c.limit;
        wait.on_waiting = [&] { ++said; };
        io::FileLock waiter;
        FileStatus st = waiter.acquire(queue, O_RDWR, wait);
        EXPECT_EQ(st.code(), c.want) << st.reason();
        if (c.want == "61") {
            EXPECT_NE(st.reason().find("in use by another program"), std::string::npos);
        }
        // An exact match: a wait that ran past its limit, or went on after the lock was free,
        // would fail here.
        EXPECT_EQ(clock.waited_hundredths(), c.waited) << c.limit << " " << c.released_at;
        EXPECT_EQ(said, c.said);
    }
}

TEST(Backup, AHistoryFileLockedByAnotherProgramStopsTheBackupAndFreesTheQueue) {
    TempDir dir, to;
    testing::make_practice(dir);
    testing::load(dir, "HISTRY26.DAT", {history_line(0)});
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("HISTRY26.DAT").c_str(), &db), SQLITE_OK);
    // A second connection plays the other program; while its exclusive transaction is open, SQLite
    // refuses other connections the file.
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::string error;
    std::vector<std::string> copied;
    EXPECT_FALSE(tools::backup_folder(dir.path(), to.path() + "/copy", error, copied, 0));
    EXPECT_NE(error.find("HISTRY26.DAT"), std::string::npos) << error;
    EXPECT_NE(error.find("locked by another program"), std::string::npos) << error;
    EXPECT_NE(error.find("not complete"), std::string::npos) << error;
    // The walkouts are not kept waiting behind it.
    SequentialFile q(dir.file("ARTRANS.DAT"), transaction::kLength);
    io::LockWait no_wait;
    no_wait.limit_hundredths = 0;
    q.set_lock_wait(no_wait);
    // With a wait of 0 this succeeds only if the failed backup has already let go of the queue's
    // lock.
    EXPECT_TRUE(q.open_extend().success());
    EXPECT_TRUE(q.close_file().success());
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    error.clear();
    // The same folder backs up once the transaction is ended, so the lock alone was what stopped
    // the first try.
    EXPECT_TRUE(tools::backup_folder(dir.path(), to.path() + "/again", error, copied, 0)) << error;
}

// Something planted under a data file's name (a link to a file elsewhere, a
// FIFO) is no data file to back up: the backup stops, names it and says it
// is not complete, rather than leave the file out and pass for whole.
TEST(Backup, AFilePlantedUnderADataFilesNameStopsTheBackupNamingIt) {
    for (bool fifo : {false, true}) {
        TempDir dir, to;
        testing::make_practice(dir);
        std::string planted = dir.file("PROCEDUR.DAT");
        // The real file is moved, not spoiled, so the link leads to sound data and is refused for
        // being a link, not for its contents.
        std::filesystem::rename(planted, to.file("elsewhere.DAT"));
        // Opening a FIFO to read normally blocks until someone writes to it, so a backup that
        // simply opened the name would hang here.
        if (fifo)
            ASSERT_EQ(::mkfifo(planted.c_str(), 0660), 0);
        else
            std::filesystem::create_symlink(to.file("elsewhere.DAT"), planted);
        std::string error;
        std::vector<std::string> copied;
        EXPECT_FALSE(tools::backup_folder(dir.path(), to.path() + "/copy", error, copied, 0))
            << (fifo ? "a FIFO" : "a link");
        EXPECT_NE(error.find("PROCEDUR.DAT"), std::string::npos) << error;
        EXPECT_NE(error.find("not complete"), std::string::npos) << error;
        // Without a MANIFEST the part-made copy cannot be taken for a finished one.
        EXPECT_FALSE(std::filesystem::exists(to.path() + "/copy/MANIFEST")) << error;
    }
}

TEST(KeyedFile, AFileThisUserMayNotReadIsSaidSoNotMissing) {
    TempDir dir;
    testing::load(dir, "HISTRY26.DAT", {history_line(0)});
    ASSERT_EQ(::chmod(dir.file("HISTRY26.DAT").c_str(), 0), 0);
    // The folder is open to everyone so that the other user can reach the file and could create
    // one beside it. That open_new makes nothing is then not the folder's doing.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    // Root reads any file; the check runs as a user that is not the owner.
    pid_t child = ::fork();
    // The child leaves by _exit, so it does not run the parent's destructors, which would act on
    // the shared folder, or go on with the other tests. It exits 0 when both checks hold, 1 when
    // one fails and 3 when root could not be given up.
    if (child == 0) {
        // The group is changed first, because once the user id is given up the process may no
        // longer change it. A user other than root needs no switch: mode 000 shuts out the owner
        // too.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        auto engine = dir.engine();
        IndexedFile f = history_file(*engine, "HISTRY26.DAT");
        FileStatus st = f.open_io();
        bool said =
            st.is_no_permission() && st.reason().find("cannot be read") != std::string::npos;
        // A file that cannot be read must not pass for a year not yet begun: open_new has to fail
        // as well, and leave no HISTRY26.DAT.new behind.
        FileStatus made = f.open_new();
        bool not_made = !made.success() && !io::file_exists(dir.file("HISTRY26.DAT.new"));
        ::_exit(said && not_made ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit status to read, so this is checked first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "open_io of a mode 000 file did not say it cannot be read";
}

}  // namespace
}  // namespace orv
