// The fatal reports as the operator sees them when a program stops: the
// report's own lines where they always stood, and below them the reason in
// words, on the screen before the run ends; on a practice server, a right
// the login lacks named by its working role and the one the work needs.
#include "screens/fatal_report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "history/history.h"
#include "posting/posting.h"
#include "records/layouts.h"
#include "runtime/storage/posix_io.h"
#include "screens/role_words.h"
#include "tests/support/fixture.h"
#include "tools/commands.h"
#include "walkout/walkout.h"

namespace orv {
namespace {

using testing::EngineKind;
using testing::ProgramRun;
using testing::TempDir;

std::vector<std::string> screen_lines(const std::string& screen) {
    std::vector<std::string> lines;
    for (size_t a = 0, b; a < screen.size(); a = b + 1) {
        b = screen.find('\n', a);
        if (b == std::string::npos) b = screen.size();
        std::string l = screen.substr(a, b - a);
        l.erase(l.find_last_not_of(' ') + 1);
        lines.push_back(l);
    }
    lines.resize(kLines);
    return lines;
}

// The reason a status carries, as the last words give it in brackets.
std::string reason_in(const std::string& last_words, const std::string& report) {
    size_t at = last_words.find(report + " (");
    if (at == std::string::npos) return "";
    at += report.size() + 2;
    return last_words.substr(at, last_words.find(")\n", at) == std::string::npos
                                     ? last_words.rfind(')') - at
                                     : last_words.find(")\n", at) - at);
}

// Each program's report on a folder: its lines where they stand, the
// reason wrapped on the lines right below, and on a cleared screen nothing
// else.
TEST(FatalReport, TheReasonStandsBelowEachProgramsReport) {
    struct Case {
        const char* program;
        const char* damaged;
        std::function<int(Runtime&)> run;
        std::string keys;
        std::vector<std::string> report;  // the screen's lines from `first`
        int first;
    } cases[] = {
        {"walkout",
         "PATIENT.DAT",
         run_walkout,
         "2{ENTER}123{ENTER}",
         {"BAD MASTER FILE", "STATUS = 47"},
         1},
        {"history",
         "PROCEDUR.DAT",
         run_history,
         "2{ENTER}123{ENTER}{TAB}92{ENTER}",
         {"ERROR IN PROCEDURE FILE - STATUS = 47", "SEEKING PROCEDURE NUMBER - 01110"},
         0},
        {"posting",
         "HISTRY92.DAT",
         run_posting,
         "",
         {"ERROR IN HISTORY MASTER FILE", "FILE STATUS = 39PROCESSING FILE: HISTRY92.DATOP HIST"},
         10},
    };
    for (const Case& c : cases) {
        TempDir dir;
        testing::make_practice(dir);
        testing::load(dir, "HISTRY92.DAT",
                      {"000123"
                       "000000"
                       "0"
                       "00" +
                           std::string(32, '0') + std::string(13, ' '),
                       "000123"
                       "920310"
                       "1"
                       "01"
                       "000123"
                       "01110"
                       "00009000"
                       " " +
                           std::string(25, ' '),
                       "000123"
                       "999999"
                       "9"
                       "99" +
                           std::string(40, '0') + std::string(5, ' ')});
        testing::set_queue(
            dir, transaction::empty_queue_record() +
                     testing::queue_record("000123", "920312", '1', "000124", "01110", "00009000"));
        ASSERT_TRUE(io::replace_file(dir.file(c.damaged), "not a database any more").success());
        ProgramRun run(dir, c.keys);
        run.go(c.run);
        ASSERT_FALSE(run.script_ended) << c.program << " did not stop:\n" << run.term.screen_text();
        std::vector<std::string> shown = screen_lines(run.term.screen_text());
        int first = c.first;
        if (first == 0)  // a line-mode report: wherever the cursor was
            for (int l = 1; l <= kLines && !first; ++l)
                if (shown[l - 1] == c.report[0]) first = l;
        ASSERT_GT(first, 0) << c.program << ":\n" << run.term.screen_text();
        for (size_t i = 0; i < c.report.size(); ++i)
            EXPECT_EQ(shown[first - 1 + i], c.report[i]) << c.program;
        std::string reason = reason_in(run.rt.last_words, c.report.back());
        if (reason.empty()) reason = reason_in(run.rt.last_words, c.report[0]);
        ASSERT_NE(reason, "") << c.program << ": " << run.rt.last_words;
        EXPECT_NE(reason.find(c.damaged), std::string::npos) << reason;
        std::vector<std::string> wrapped = wrap_text(reason, kColumns);
        int below = first + static_cast<int>(c.report.size());
        for (size_t i = 0; i < wrapped.size(); ++i)
            EXPECT_EQ(shown[below - 1 + i], wrapped[i]) << c.program;
        // A line-mode report stands over what was on the screen.
        if (c.first == 0) continue;
        for (int l = below + static_cast<int>(wrapped.size()); l <= kLines; ++l)
            EXPECT_EQ(shown[l - 1], "") << c.program << " line " << l;
    }
}

// A report that has no status of its own keeps its text and gets the
// reason below it too.
TEST(FatalReport, ADamagedQueueSaysWhyBelowItsSize) {
    TempDir dir;
    ASSERT_TRUE(io::replace_file(dir.file("ARTRANS.DAT"), std::string(37, '0')).success());
    ProgramRun run(dir);
    run.go(run_posting);
    std::vector<std::string> shown = screen_lines(run.term.screen_text());
    EXPECT_EQ(shown[9], "ARTRANS.DAT IS DAMAGED, SIZE = 37");
    EXPECT_EQ(shown[10], "37 bytes is not a whole number of 33-byte records");
    EXPECT_EQ(testing::read_bytes(dir.file("ARTRANS.DAT")), std::string(37, '0'));
}

// The sentence for each login a practice server may meet.
TEST(RoleWords, EachLoginIsToldItsRoleAndTheOneTheWorkNeeds) {
    auto roles = [](bool desk, bool posting, bool owner = false) {
        LoginRoles r;
        r.login = "anna";
        r.front_desk = "smith_desk";
        r.posting = "smith_posting";
        r.in_front_desk = desk;
        r.in_posting = posting;
        r.owner = owner;
        return r;
    };
    LoginRoles none;
    none.login = "anna";
    struct Case {
        LoginRoles roles;
        WorkingRole needed;
        const char* work;
        const char* says;
    } cases[] = {
        {roles(true, false), WorkingRole::Posting, "post",
         "this login (anna) may not post: it is in the front-desk role smith_desk; it needs the "
         "posting role smith_posting"},
        {roles(false, false), WorkingRole::Posting, "post",
         "this login (anna) may not post: it is in neither of the practice's roles; it needs the "
         "posting role smith_posting"},
        {roles(false, false), WorkingRole::FrontDesk, "use the walkout",
         "this login (anna) may not use the walkout: it is in neither of the practice's roles; it "
         "needs the front-desk role smith_desk (or the posting role smith_posting)"},
        {roles(true, false), WorkingRole::FrontDesk, "use the walkout",
         "this login (anna) is in the front-desk role smith_desk but was refused; the practice's "
         "owner grants the roles again with orvfile roles smith_desk smith_posting"},
        {roles(false, true), WorkingRole::Posting, "post",
         "this login (anna) is in the posting role smith_posting but was refused; the practice's "
         "owner grants the roles again with orvfile roles smith_desk smith_posting"},
        {roles(false, false, true), WorkingRole::Posting, "post",
         "this login (anna) owns the practice but was refused; the practice's owner grants the "
         "roles again with orvfile roles smith_desk smith_posting"},
        {none, WorkingRole::Posting, "post",
         "this login (anna) may not post: the practice has no working roles yet; its owner makes "
         "them with orvfile roles FRONT-DESK POSTING"},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal_in_words(c.roles, c.needed, c.work), c.says);
}

// On a practice server with the roles orvfile roles makes: a front-desk
// login that chooses the posting run, and a login in neither role that
// starts the walkout, each see their report with its reason on the screen,
// naming their role; nothing is posted or queued.
TEST(FatalReport, OnADatabaseARefusedRightNamesTheLoginsRole) {
    TempDir folder, db(EngineKind::Database);
    testing::make_practice(folder);
    std::string error;
    testing::set_queue(
        folder, transaction::empty_queue_record() +
                    testing::queue_record("000123", "920312", '1', "000124", "01110", "00009000"));
    ASSERT_TRUE(tools::copy_practice(folder.path(), db.database(), error)) << error;
    std::string tag = std::to_string(::getpid());
    std::string desk = "fdesk_" + tag, post = "fpost_" + tag;
    std::string clerk = "fclerk_" + tag, stranger = "fstranger_" + tag;
    FileStatus granted = db.engine()->grant_roles(desk, post);
    ASSERT_TRUE(granted.success()) << granted.describe();
    ASSERT_TRUE(testing::run_sql("CREATE ROLE " + clerk + " LOGIN IN ROLE " + desk));
    ASSERT_TRUE(testing::run_sql("CREATE ROLE " + stranger + " LOGIN"));
    std::string queue = testing::queue_bytes(db);

    TempDir clerk_desk(db.schema()->setting_as(clerk));
    ProgramRun posting(clerk_desk);
    posting.go(run_posting);
    std::vector<std::string> shown = screen_lines(posting.term.screen_text());
    EXPECT_EQ(shown[9], "SORT FAILED, SORT STATUS = 37");
    std::string sentence = "this login (" + clerk +
                           ") may not post: it is in the front-desk role " + desk +
                           "; it needs the posting role " + post;
    std::string below = shown[10] + " " + shown[11] + " " + shown[12];
    EXPECT_EQ(below.rfind(sentence, 0), 0u) << posting.term.screen_text();
    EXPECT_NE(posting.rt.last_words.find(sentence), std::string::npos) << posting.rt.last_words;
    // The journal the login may not write either adds no second report.
    EXPECT_EQ(posting.term.screen_text().find("PRESS ANY KEY"), std::string::npos);
    EXPECT_EQ(testing::queue_bytes(db), queue);

    TempDir stranger_desk(db.schema()->setting_as(stranger));
    ProgramRun walkout(stranger_desk, "2{ENTER}123{ENTER}");
    walkout.go(run_walkout);
    shown = screen_lines(walkout.term.screen_text());
    // The practice data file is the first it may not read.
    EXPECT_EQ(shown[0], "PROBLEM IN PRACTICE DATA FILE");
    EXPECT_EQ(shown[1].substr(0, 9), "STATUS = ");
    std::string all = shown[2] + " " + shown[3] + " " + shown[4];
    EXPECT_NE(all.find("this login (" + stranger +
                       ") may not use the walkout: it is in neither of the practice's roles"),
              std::string::npos)
        << walkout.term.screen_text();

    for (const std::string& role : {clerk, stranger, desk, post})
        testing::run_sql("DROP OWNED BY " + role + " CASCADE; DROP ROLE " + role);
}

}  // namespace
}  // namespace orv
