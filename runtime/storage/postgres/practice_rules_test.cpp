// Hostile logins on a practice server. The practice is set up as the
// installer's guide's server set-up makes it (an owner who is no superuser, the roles
// of orvfile roles, a login in each, another practice's owner beside it),
// with a year that the posting login's run made. Each row is one attack,
// as the front desk's login, the posting login or the other practice's
// login would try it: what the server answers, and that afterwards nothing
// was lost, changed or blocked: every posted entry and seal as it was, the
// catalog as it was, a clerk's walkout queued and the night's run posting
// it, check passing for the owner. Attacks that hold a lock keep their
// session open while the walkout and the run go on.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "records/layouts.h"
#include "runtime/base/sha256.h"
#include "tests/support/server_practice.h"
#include "tools/backup.h"
#include "tools/commands.h"
#include "tools/daysheet.h"
#include "walkout/walkout.h"

namespace orv {
namespace {

using testing::ServerPractice;
using testing::TempDir;

// A session of a login's own, kept open as long as the object lives.
class Session {
  public:
    explicit Session(const std::string& setting) : c_(PQconnectdb(setting.c_str()), PQfinish) {
        PQsetNoticeProcessor(
            c_.get(), [](void*, const char*) {}, nullptr);
    }
    // The server's answer: "" when it took the statements, else its error.
    std::string run(const std::string& sql) {
        if (PQstatus(c_.get()) != CONNECTION_OK) return PQerrorMessage(c_.get());
        std::unique_ptr<PGresult, void (*)(PGresult*)> r(PQexec(c_.get(), sql.c_str()), PQclear);
        ExecStatusType s = PQresultStatus(r.get());
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK ? "" : PQresultErrorMessage(r.get());
    }

  private:
    std::unique_ptr<PGconn, void (*)(PGconn*)> c_;
};

enum class Login { FrontDesk, Posting, OtherPractice };

struct Attack {
    const char* fault;  // the fault it tries again, as its number in the issue
    Login as;
    std::string sql;     // {s} schema, {q} the queue, {h92} {h93} years, {rec} a record
    const char* answer;  // in the server's answer; "" when the server takes it
    bool held = false;   // its session stays open while the walkout and the run go on
    std::function<void(ServerPractice&)> then = nullptr;  // what else must hold afterwards
};

std::string bytea(const std::string& text) {
    return "convert_to('" + text + "', 'UTF8')";
}

class HostileLogins : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::make_two_years_posted(folder_);
        practice_ = std::make_unique<ServerPractice>(folder_);
        // A year's first posting, by the posting login.
        TempDir owner = practice_->workstation(practice_->owner());
        testing::set_queue(owner, transaction::empty_queue_record() +
                                      testing::queue_record("000130", "930104", '1', "000130",
                                                            "01110", "00009000"));
        TempDir night = practice_->workstation(practice_->night());
        std::string words;
        ASSERT_TRUE(testing::post_without_terminal(night, nullptr,
                                                   PostingMethod::TakenFromAccountKeys, &words))
            << words;
        ASSERT_EQ(testing::check(owner), std::vector<std::string>{});
    }

    std::string setting(Login as) const {
        switch (as) {
            case Login::FrontDesk:
                return practice_->setting(practice_->clerk());
            case Login::Posting:
                return practice_->setting(practice_->night());
            case Login::OtherPractice:
                return practice_->other_setting();
        }
        return "";
    }

    std::string expand(std::string sql) const {
        const std::string record =
            testing::queue_record("000123", "920316", '1', "000123", "01110", "00009900");
        // Ahead of the queue's counter: the number the next walkout gets.
        std::string next =
            testing::sql_value("SELECT coalesce(pg_sequence_last_value(pg_get_serial_sequence('" +
                               practice_->table("ARTRANS.DAT") + "', 'n')::regclass), 0) + 1");
        std::pair<std::string, std::string> names[] = {
            {"{q}", practice_->table("ARTRANS.DAT")},
            {"{h92}", practice_->table("HISTRY92.DAT")},
            {"{h93}", practice_->table("HISTRY93.DAT")},
            {"{s}", practice_->schema()},
            {"{rec}", bytea(record)},
            {"{next}", next},
            {"{other}", practice_->other()},
        };
        for (const auto& [from, to] : names)
            for (size_t at = sql.find(from); at != std::string::npos; at = sql.find(from, at))
                sql.replace(at, from.size(), to);
        return sql;
    }

    // What the owner sees of the books: every history record and every
    // note (the seals among them), and the catalog.
    std::string books() const {
        TempDir owner = practice_->workstation(practice_->owner());
        std::string all;
        for (const std::string& r : testing::all_history(owner)) all += r + "\n";
        return all +
               testing::sql_value(
                   "SELECT string_agg(file || ' ' || name || '=' || md5(value), "
                   "',' ORDER BY file, name) FROM " +
                   practice_->schema() + ".orv_notes") +
               testing::sql_value(
                   "SELECT string_agg(name || ' ' || record_length || ' ' || "
                   "key_offset || ' ' || key_length, ',' ORDER BY name) FROM " +
                   practice_->schema() + ".orv_files");
    }

    // A clerk's walkout queued and the night's run posting it: neither lost
    // nor blocked; the books changed by that run alone; check passes.
    void nothing_lost_changed_or_blocked(const std::string& what, const std::string& before) {
        EXPECT_EQ(books(), before) << what << ": the books changed";
        TempDir desk = practice_->workstation(practice_->clerk());
        TempDir owner = practice_->workstation(practice_->owner());
        std::string queued_before = testing::queue_bytes(owner);
        testing::ProgramRun walkout(desk,
                                    "2{ENTER}123{ENTER}{TAB}{TAB}{TAB}01110{ENTER}{F4}"
                                    "{ESC}{ESC}");
        walkout.go(run_walkout);
        for (const std::string& screen : walkout.term.snapshots())
            EXPECT_EQ(screen.find("FILE ERROR"), std::string::npos) << what << ":\n" << screen;
        std::string charge =
            testing::queue_record("000123", "920315", '1', "000123", "01110", "00009000");
        EXPECT_EQ(testing::queue_bytes(owner), queued_before + charge)
            << what << ": the walkout was not queued";
        TempDir night = practice_->workstation(practice_->night());
        std::string words;
        PostingSummary posted;
        EXPECT_TRUE(testing::post_without_terminal(night, &posted,
                                                   PostingMethod::TakenFromAccountKeys, &words))
            << what << ": " << words;
        EXPECT_EQ(posted.posted, 1u) << what;
        EXPECT_EQ(testing::check(owner), std::vector<std::string>{}) << what;
    }

    // Each attack on the books as they stand, then the checks; the books
    // are read again before the next, since each check posts a walkout.
    void run(const std::vector<Attack>& attacks) {
        for (const Attack& a : attacks) {
            std::string sql = expand(a.sql);
            std::string what = std::string("fault ") + a.fault + ": " + sql;
            std::string before = books();
            auto session = std::make_unique<Session>(setting(a.as));
            std::string answer = session->run(sql);
            if (*a.answer) {
                EXPECT_NE(answer.find(a.answer), std::string::npos)
                    << what << ": the server answered '" << answer << "'";
            } else {
                EXPECT_EQ(answer, "") << what;
            }
            if (!a.held) session.reset();
            nothing_lost_changed_or_blocked(what, before);
            if (a.then) a.then(*practice_);
        }
    }

    TempDir folder_;
    std::unique_ptr<ServerPractice> practice_;
};

TEST_F(HostileLogins, NoLoginCanLoseAVisitStopTheNightsRunOrRewriteTheBooks) {
    const std::string sha = sha256_hex("ACCOUNT PAID IN FULL");
    const std::string forged_name = "20991231-23595999-KLV03016-000123-" + sha + ".PRN";
    const std::vector<Attack> attacks = {
        // 1: a queue row numbered ahead of the queue's counter, so that the
        // next walkouts' rows are refused as taken numbers.
        {"1", Login::FrontDesk,
         "INSERT INTO {q}(n, record) OVERRIDING SYSTEM VALUE VALUES ({next}, {rec})",
         "permission denied"},
        {"1", Login::FrontDesk, "INSERT INTO {q}(n, record) VALUES ({next}, {rec})",
         "cannot insert a non-DEFAULT value into column \"n\""},
        {"1", Login::Posting,
         "INSERT INTO {q}(n, record) OVERRIDING SYSTEM VALUE VALUES ({next}, {rec})",
         "permission denied"},
        {"1", Login::Posting, "SELECT {s}.orv_requeue({next}, {rec})",
         "was never given to a queued record"},
        {"1", Login::FrontDesk, "SELECT {s}.orv_requeue(NULL, {rec})", "permission denied"},
        {"1", Login::FrontDesk, "SELECT setval(pg_get_serial_sequence('{q}', 'n'), 1)",
         "permission denied"},
        // 2: a row that is not a record of the queue's layout.
        {"2", Login::FrontDesk, "INSERT INTO {q}(record) VALUES ('x')",
         "violates check constraint"},
        {"2", Login::FrontDesk,
         "INSERT INTO {q}(record) VALUES (convert_to(repeat('A', 33), 'UTF8'))",
         "violates check constraint"},
        {"2", Login::FrontDesk,
         "INSERT INTO {q}(record) VALUES (" +
             bytea("000123920316" + std::string("1000123") + "01110" + "0000990X" + " ") + ")",
         "violates check constraint"},
        {"2", Login::Posting, "SELECT {s}.orv_requeue(NULL, 'x')", "violates check constraint"},
        // 3: the night's run held up by a lock another login takes.
        {"3", Login::OtherPractice, "SELECT pg_advisory_lock(hashtext('{s}.posting'))", "", true},
        {"3", Login::OtherPractice, "BEGIN; LOCK TABLE {s}.orv_posting IN EXCLUSIVE MODE",
         "permission denied", true},
        {"3", Login::FrontDesk, "BEGIN; LOCK TABLE {s}.orv_posting IN EXCLUSIVE MODE",
         "permission denied", true},
        {"3", Login::FrontDesk, "BEGIN; LOCK TABLE {q} IN SHARE MODE", "permission denied", true},
        {"3", Login::FrontDesk, "BEGIN; SELECT 1 FROM {q} FOR UPDATE", "permission denied", true},
        // What the front desk may hold does not stand in the run's way.
        {"3", Login::FrontDesk, "BEGIN; LOCK TABLE {q}, {h92}, {h93} IN ACCESS SHARE MODE", "",
         true},
        // 4: the year the posting login's run made is not its own.
        {"4", Login::Posting, "UPDATE {h93} SET record = record", "permission denied"},
        {"4", Login::Posting, "DELETE FROM {h93}", "permission denied"},
        {"4", Login::Posting, "TRUNCATE {h93}", "permission denied"},
        {"4", Login::Posting, "DROP TABLE {h93}", "must be owner"},
        {"4", Login::Posting, "ALTER TABLE {h93} DISABLE TRIGGER orv_insert_only", "must be owner"},
        {"4", Login::Posting, "GRANT SELECT ON {h93} TO {other}", "", false,
         [](ServerPractice& p) {
             Session other(p.other_setting());
             EXPECT_NE(other.run("SELECT count(*) FROM " + p.table("HISTRY93.DAT")), "");
         }},
        {"4", Login::Posting, "DELETE FROM {h92}", "permission denied"},
        {"4", Login::Posting, "CREATE TABLE {s}.\"HISTRY94.DAT\"(key bytea, record bytea)",
         "permission denied"},
        {"4", Login::Posting, "SELECT {s}.orv_new_history('PATIENT.DAT')",
         "is not a history file's name"},
        {"4", Login::Posting, "SELECT {s}.orv_new_history('HISTRY93.DAT')", "exists already"},
        {"4", Login::FrontDesk, "SELECT {s}.orv_new_history('HISTRY95.DAT')", "permission denied"},
        // 5: the seals taken out or changed.
        {"5", Login::Posting, "DELETE FROM {s}.orv_notes WHERE name LIKE 'seal%'",
         "permission denied"},
        {"5", Login::Posting,
         "UPDATE {s}.orv_notes SET value = 'x' WHERE file = 'HISTRY93.DAT' AND name = 'seal "
         "000001'",
         "is never changed or removed"},
        {"5", Login::Posting,
         "UPDATE {s}.orv_notes SET value = '0' WHERE file = 'HISTRY93.DAT' AND name = "
         "'seal_last'",
         "is never changed or removed"},
        {"5", Login::Posting,
         "INSERT INTO {s}.orv_notes(file, name, value) VALUES ('HISTRY93.DAT', 'seal 000001', "
         "'x') ON CONFLICT (file, name) DO UPDATE SET value = EXCLUDED.value",
         "is never changed or removed"},
        {"5", Login::FrontDesk, "DELETE FROM {s}.orv_notes", "permission denied"},
        // 6: a kept copy forged, or named to break the backups.
        {"6", Login::FrontDesk,
         "INSERT INTO {s}.orv_printed(name, program, chart, document) VALUES "
         "('20991231-23595999-KLV/../x-000123-" +
             sha + ".PRN', 'KLV/../x', '000123', " + bytea("ACCOUNT PAID IN FULL") + ")",
         "is not a kept copy's name"},
        {"6", Login::FrontDesk,
         "INSERT INTO {s}.orv_printed(name, kept_at, program, chart, sha256, document) VALUES "
         "('" +
             forged_name + "', '20991231-23595999', 'KLV03016', '000123', '" + sha + "', " +
             bytea("ACCOUNT PAID IN FULL") + ")",
         "permission denied"},
        {"6", Login::FrontDesk,
         "INSERT INTO {s}.orv_printed(name, program, chart, document) VALUES ('" + forged_name +
             "', 'KLV03016', '000123', " + bytea("ANOTHER DOCUMENT") + ")",
         "does not name the SHA-256 of its document"},
        // Any clerk may keep a copy: the server says when and by whom.
        {"6", Login::FrontDesk,
         "INSERT INTO {s}.orv_printed(name, program, chart, document) VALUES ('" + forged_name +
             "', 'KLV03016', '000123', " + bytea("ACCOUNT PAID IN FULL") + ")",
         "", false,
         [](ServerPractice& p) {
             std::string error;
             std::vector<KeptDocument> docs =
                 tools::kept_documents(*p.workstation(p.owner()).engine(), "000123", error);
             ASSERT_FALSE(docs.empty()) << error;
             EXPECT_EQ(docs.back().kept_by, p.clerk());
             EXPECT_EQ(docs.back().kept_at.substr(0, 4),
                       testing::sql_value("SELECT to_char(now(), 'YYYY')"));
         }},
        {"6", Login::FrontDesk, "UPDATE {s}.orv_printed SET document = 'x'", "permission denied"},
        {"6", Login::Posting, "DELETE FROM {s}.orv_printed", "permission denied"},
        // 7: the catalog of the practice's files.
        {"7", Login::Posting,
         "UPDATE {s}.orv_files SET record_length = 538 WHERE name = 'PATIENT.DAT'",
         "permission denied"},
        {"7", Login::Posting, "DELETE FROM {s}.orv_files WHERE name = 'HISTRY93.DAT'",
         "permission denied"},
        {"7", Login::FrontDesk,
         "INSERT INTO {s}.orv_files VALUES ('HISTRY96.DAT', 'indexed', 60, 0, 15)",
         "permission denied"},
        // 12: the day sheet's reading, and nothing it may change.
        {"12", Login::FrontDesk, "SELECT count(*) FROM {q}", ""},
        {"12", Login::FrontDesk, "UPDATE {q} SET record = record", "permission denied"},
        {"12", Login::FrontDesk, "DELETE FROM {q}", "permission denied"},
        {"12", Login::FrontDesk, "UPDATE {h92} SET record = record", "permission denied"},
        // Another practice's login reaches nothing of this one.
        {"-", Login::OtherPractice, "SELECT count(*) FROM {h92}", "permission denied for schema"},
        {"-", Login::OtherPractice, "INSERT INTO {q}(record) VALUES ({rec})",
         "permission denied for schema"},
        {"-", Login::FrontDesk, "CREATE TABLE {s}.\"HISTRY94.DAT\"(key bytea, record bytea)",
         "permission denied"},
    };
    run(attacks);
}

// A year's first posting by the posting login makes a year the owner's:
// the owner's check, backup and orvfile roles pass, and the posting login
// may add to it and read it, nothing more.
TEST_F(HostileLogins, AYearsFirstPostingByThePostingLoginIsTheOwners) {
    ServerPractice& p = *practice_;
    std::string h93 = p.table("HISTRY93.DAT");
    EXPECT_EQ(testing::sql_value("SELECT pg_get_userbyid(relowner) FROM pg_class WHERE oid = '" +
                                 h93 + "'::regclass"),
              p.owner());
    TempDir owner = p.workstation(p.owner());
    auto engine = owner.engine();
    std::string error;
    std::vector<std::string> copied;
    EXPECT_TRUE(tools::backup_practice(*engine, owner.file("backup"), error, copied)) << error;
    EXPECT_NE(std::find(copied.begin(), copied.end(), "HISTRY93.DAT"), copied.end());
    EXPECT_EQ(tools::check_folder(owner.file("backup")), std::vector<std::string>{});
    std::vector<Engine::RoleRight> rights;
    std::vector<std::string> not_done;
    FileStatus st = engine->grant_roles(p.front_desk(), p.posting(), rights, not_done);
    EXPECT_TRUE(st.success()) << st.describe();
    EXPECT_EQ(not_done, std::vector<std::string>{});
    for (const Engine::RoleRight& r : rights)
        EXPECT_TRUE(r.held) << r.role << " " << r.privilege << " " << r.column << " on "
                            << r.object;
    Session night(p.setting(p.night()));
    for (const std::string& sql :
         {"UPDATE " + h93 + " SET record = record", "DELETE FROM " + h93, "TRUNCATE " + h93,
          "DROP TABLE " + h93, "ALTER TABLE " + h93 + " OWNER TO " + p.night()})
        EXPECT_NE(night.run(sql), "") << sql;
    // GRANT by a login that may not grant is a warning, and grants nothing.
    night.run("GRANT ALL ON " + h93 + " TO " + p.other());
    Session other(p.other_setting());
    EXPECT_NE(other.run("SELECT count(*) FROM " + h93), "");
    EXPECT_EQ(night.run("SELECT count(*) FROM " + h93), "");
    Session clerk(p.setting(p.clerk()));
    EXPECT_EQ(clerk.run("SELECT count(*) FROM " + h93), "");
    EXPECT_EQ(testing::check(owner), std::vector<std::string>{});
}

// A practice an earlier version made and granted, whose posting login made
// a year of its own, goes on working as it is; the owner's orvfile roles
// brings it to the rules and names, with a superuser's statement, the one
// thing the owner cannot do (take over the year the posting login owns);
// once that is done, it passes.
TEST(PracticeRules, AnEarlierVersionsPracticeIsBroughtToTheRulesByItsOwner) {
    TempDir folder;
    testing::make_two_years_posted(folder);
    ServerPractice p(folder, false);
    testing::as_an_earlier_version_made_it(p.schema());
    testing::grant_as_an_earlier_version(p.schema(), p.front_desk(), p.posting());
    TempDir owner = p.workstation(p.owner()), desk = p.workstation(p.clerk()),
            night = p.workstation(p.night());
    auto walkout_and_night = [&](const std::string& day, const char* when) {
        testing::ProgramRun walkout(desk,
                                    "2{ENTER}130{ENTER}{TAB}{TAB}{TAB}01110{ENTER}{F4}"
                                    "{ESC}{ESC}",
                                    day);
        walkout.go(run_walkout);
        for (const std::string& screen : walkout.term.snapshots())
            EXPECT_EQ(screen.find("FILE ERROR"), std::string::npos) << when << ":\n" << screen;
        PostingSummary posted;
        std::string words;
        EXPECT_TRUE(testing::post_without_terminal(night, &posted,
                                                   PostingMethod::TakenFromAccountKeys, &words))
            << when << ": " << words;
        EXPECT_EQ(posted.posted, 1u) << when;
    };
    // As that version left it: a new year made by the posting login.
    walkout_and_night("930104", "before the owner's orvfile roles");
    std::string h93 = p.table("HISTRY93.DAT");
    EXPECT_EQ(testing::sql_value("SELECT pg_get_userbyid(relowner) FROM pg_class WHERE oid = '" +
                                 h93 + "'::regclass"),
              p.night());
    auto engine = owner.engine();
    std::vector<Engine::RoleRight> rights;
    std::vector<std::string> not_done;
    FileStatus st = engine->grant_roles(p.front_desk(), p.posting(), rights, not_done);
    EXPECT_TRUE(st.success()) << st.describe();
    ASSERT_EQ(not_done.size(), 1u);
    std::string superuser = not_done[0].substr(not_done[0].find("as a superuser: ") + 16);
    EXPECT_EQ(not_done[0], "HISTRY93.DAT belongs to " + p.night() +
                               ", not to the practice's owner " + p.owner() +
                               "; as a superuser: " + superuser);
    // Everything else follows the rules already: the queue's numbers.
    EXPECT_NE(testing::sql_value("SELECT attidentity FROM pg_attribute WHERE attrelid = '" +
                                 p.table("ARTRANS.DAT") + "'::regclass AND attname = 'n'"),
              "d");
    walkout_and_night("930105", "after the owner's orvfile roles");
    // The superuser's statement, as the report gives it; then roles passes.
    std::string error;
    ASSERT_TRUE(testing::run_sql(superuser, &error)) << superuser << ": " << error;
    EXPECT_TRUE(engine->grant_roles(p.front_desk(), p.posting(), rights, not_done).success());
    EXPECT_EQ(not_done, std::vector<std::string>{});
    for (const Engine::RoleRight& r : rights)
        EXPECT_TRUE(r.held) << r.role << " " << r.privilege << " on " << r.object;
    Session as_night(p.setting(p.night()));
    EXPECT_NE(as_night.run("DELETE FROM " + h93), "");
    EXPECT_NE(as_night.run("CREATE TABLE " + p.table("HISTRY94.DAT") + "(key bytea)"), "");
    walkout_and_night("940103", "a new year after the rules");
    EXPECT_EQ(testing::check(owner), std::vector<std::string>{});
}

// A posting run behind another names who holds the practice's posting and
// since when, waits for it, and gives up at its bound naming it again.
TEST_F(HostileLogins, ARunBehindAnotherNamesWhoHoldsItAndSinceWhen) {
    ServerPractice& p = *practice_;
    Session other_run(p.setting(p.night()));
    ASSERT_EQ(other_run.run("SET application_name = 'KLV03014 posting run since 2026-12-31 "
                            "22:30:00 UTC'; BEGIN; LOCK TABLE " +
                            p.schema() + ".orv_posting IN EXCLUSIVE MODE"),
              "");
    TempDir night = p.workstation(p.night());
    auto engine = night.engine();
    std::string said;
    io::LockWait wait;
    // Told before the wait begins; the other run ends then.
    wait.on_held_by = [&](const std::string& held_by) {
        said = held_by;
        EXPECT_EQ(other_run.run("COMMIT"), "");
    };
    FileStatus st;
    auto work = engine->begin_posting(st, wait);
    ASSERT_NE(work, nullptr) << st.describe();
    EXPECT_EQ(said, "the posting run of " + p.night() + " (since 2026-12-31 22:30:00 UTC)");
    work->abandon();
    work.reset();
    // Held past the bound: given up with 61, naming the holder, nothing posted.
    ASSERT_EQ(other_run.run("BEGIN; LOCK TABLE " + p.schema() + ".orv_posting IN EXCLUSIVE MODE"),
              "");
    io::LockWait brief;
    brief.limit_hundredths = 1;
    auto engine_again = night.engine();
    work = engine_again->begin_posting(st, brief);
    EXPECT_EQ(work, nullptr);
    EXPECT_EQ(st.code(), "61");
    EXPECT_NE(st.reason().find("ARTRANS.DAT is held by the posting run of " + p.night()),
              std::string::npos)
        << st.reason();
}

// A real binary's exit status and all it wrote, in a folder of its own.
int run_binary(const std::string& setting, const std::string& args, std::string& said) {
    TempDir here;
    std::string cmd = "cd " + here.path() + " && ORVANTIC_DATABASE=\"" + setting + "\" " +
                      std::string(ORV_BIN_DIR) + "/" + args + " </dev/null 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
    said.clear();
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p.get())) said.append(buf, n);
    int status = ::pclose(p.release());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The front desk closes the day with the day sheet; a command a login may
// not run says so in one line naming the role it needs; orvfile roles run
// by a login that may not grant says what was not granted and fails; the
// journal names the database login of the run.
TEST_F(HostileLogins, EachLoginIsToldWhatItMayNotDoAndTheFrontDeskClosesTheDay) {
    ServerPractice& p = *practice_;
    TempDir owner = p.workstation(p.owner());
    testing::set_queue(
        owner, testing::queue_record("000123", "920315", '1', "000124", "01110", "00009000"));
    std::string clerk = p.setting(p.clerk()), night = p.setting(p.night()), said;
    EXPECT_EQ(run_binary(clerk, "orvfile daysheet --date 03/15/92", said), 0) << said;
    EXPECT_NE(said.find("000123   000124   charge      01110"), std::string::npos) << said;
    struct Refused {
        std::string setting, command, needs;
    } refused[] = {
        {clerk, "orvfile check", "it needs the owner role " + p.owner()},
        {night, "orvfile check", "it needs the owner role " + p.owner()},
        {night, "orvfile backup " + owner.file("copy"), "it needs the owner role " + p.owner()},
        {clerk, "orvfile load HISTRY92.DAT", "it needs the owner role " + p.owner()},
        {clerk, "orvfile practice --posting off", "it needs the owner role " + p.owner()},
    };
    for (const Refused& r : refused) {
        EXPECT_EQ(run_binary(r.setting, r.command, said), 1) << r.command;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << r.command << ": " << said;
        EXPECT_NE(said.find(r.needs), std::string::npos) << r.command << ": " << said;
    }
    EXPECT_FALSE(std::filesystem::exists(owner.file("copy")));
    EXPECT_NE(run_binary(clerk, "KLV03014", said), 0);
    EXPECT_NE(said.find("the posting run needs the role " + p.posting() + ", which " + p.clerk() +
                        " is not in"),
              std::string::npos)
        << said;
    // Asked of the server, not taken from GRANT's silence.
    EXPECT_EQ(run_binary(clerk, "orvfile roles " + p.front_desk() + " " + p.posting(), said), 1);
    EXPECT_NE(said.find("are not as they must be"), std::string::npos) << said;
    EXPECT_EQ(said.find(" granted on "), std::string::npos) << said;
    EXPECT_EQ(run_binary(p.setting(p.owner()),
                         "orvfile roles " + p.front_desk() + " " + p.posting(), said),
              0)
        << said;
    EXPECT_EQ(said.find("NOT "), std::string::npos) << said;
    // The journal of the year's first posting names the login.
    std::string journal;
    ASSERT_TRUE(owner.engine()->read_journal(journal).success());
    EXPECT_NE(journal.find("(database login " + p.night() + ")"), std::string::npos) << journal;
}

// orvfile roles run by a login that may not grant (the posting login,
// for two roles of its choosing): GRANT only warns, so the report is the
// server's answer right by right, every one not granted, and the exit is 1.
TEST(PracticeRules, RolesRunByALoginThatMayNotGrantSaysWhatWasNotGranted) {
    TempDir folder;
    testing::make_two_years_posted(folder);
    ServerPractice p(folder);
    std::string desk = "new" + p.front_desk(), posting = "new" + p.posting(), said;
    ASSERT_TRUE(
        testing::run_sql("CREATE ROLE " + desk + " NOLOGIN; CREATE ROLE " + posting + " NOLOGIN"));
    EXPECT_EQ(run_binary(p.setting(p.night()), "orvfile roles " + desk + " " + posting, said), 1);
    EXPECT_NE(said.find("NOT GRANTED  " + desk + "  PATIENT.DAT  SELECT"), std::string::npos)
        << said;
    EXPECT_NE(said.find("NOT GRANTED  " + posting + "  HISTRY92.DAT  INSERT"), std::string::npos)
        << said;
    EXPECT_EQ(said.find("granted      "), std::string::npos) << said;
    EXPECT_EQ(said.find(" granted on "), std::string::npos) << said;
    EXPECT_EQ(testing::sql_value("SELECT has_table_privilege('" + desk + "', '" +
                                 p.table("PATIENT.DAT") + "', 'SELECT')::text"),
              "false");
    for (const std::string& role : {desk, posting})
        testing::run_sql("DROP OWNED BY " + role + "; DROP ROLE " + role);
}

}  // namespace
}  // namespace orv
