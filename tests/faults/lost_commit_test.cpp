// A walkout whose COMMIT meets a lost connection on a database: the server
// process ended before the COMMIT went, the answer lost after it landed,
// and the answer lost with no way back to the server. The walkout asks the
// server what became of its transaction and says queued or not queued
// exactly; only when the server cannot be asked does it say that the visit
// may or may not be queued and where to look. It never sends the records
// again by itself, so the queue holds the visit once or not at all.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <memory>

#include "records/layouts.h"
#include "runtime/runtime.h"
#include "runtime/storage/engines.h"
#include "tests/faults/fault_report.h"
#include "tests/support/fixture.h"
#include "tools/daysheet.h"
#include "walkout/walkout.h"

namespace orv {
namespace {

using testing::EngineKind;
using testing::TempDir;

// The server's owner, to watch and end another login's server process.
class Watcher {
  public:
    Watcher() : c_(PQconnectdb(testing::test_server().c_str()), PQfinish) {}
    bool ok() const { return PQstatus(c_.get()) == CONNECTION_OK; }
    std::string value(const std::string& sql) {
        std::unique_ptr<PGresult, void (*)(PGresult*)> r(PQexec(c_.get(), sql.c_str()), PQclear);
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1) return "?";
        return PQgetvalue(r.get(), 0, 0);
    }
    // Ends the process and waits until it is gone.
    bool terminate(int pid) {
        return value("SELECT pg_terminate_backend(" + std::to_string(pid) + ", 10000)") == "t";
    }
    // Until the process has finished its COMMIT: idle, outside a
    // transaction. Bounded: a COMMIT takes well under a millisecond.
    bool wait_until_committed(int pid) {
        for (int i = 0; i < 200000; ++i)
            if (value("SELECT state FROM pg_stat_activity WHERE pid = " + std::to_string(pid)) ==
                "idle")
                return true;
        return false;
    }

  private:
    std::unique_ptr<PGconn, void (*)(PGconn*)> c_;
};

const char* const kWalkout = "2{ENTER}123{ENTER}{TAB}{TAB}{TAB}01110{ENTER}{F4}{ENTER}";

TEST(LostCommit, TheWalkoutSaysExactlyWhatBecameOfItsRecordsAndNeverSendsThemAgain) {
    enum class Fault { EndedBeforeCommit, AnswerLostAfterLanding, AnswerLostServerGone };
    struct Case {
        const char* what;
        Fault fault;
        QueueOutcome::Kind told;
        size_t visits_queued;
    } cases[] = {
        {"the server process ended before the COMMIT went", Fault::EndedBeforeCommit,
         QueueOutcome::Kind::NotQueued, 0},
        {"the COMMIT landed and its answer was lost", Fault::AnswerLostAfterLanding,
         QueueOutcome::Kind::Queued, 1},
        {"the answer was lost and the server could not be asked again", Fault::AnswerLostServerGone,
         QueueOutcome::Kind::MaybeQueued, 1},
    };
    size_t lost = 0, doubled = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir(EngineKind::Database);
        testing::make_practice(dir);
        testing::set_queue(dir, transaction::empty_queue_record());
        std::string suffix = std::to_string(::getpid());
        std::string desk = "lostdesk_" + suffix, post = "lostpost_" + suffix,
                    clerk = "lostclerk_" + suffix;
        ASSERT_TRUE(dir.engine()->grant_roles(desk, post).success());
        ASSERT_TRUE(testing::run_sql("CREATE ROLE " + clerk + " LOGIN IN ROLE " + desk));
        Watcher watcher;
        ASSERT_TRUE(watcher.ok());
        std::string transcript;
        {
            // The front desk's own login, as a workstation has it.
            TempDir workstation(dir.schema()->setting_as(clerk));
            testing::ProgramRun run(workstation, kWalkout);
            bool acted = false, watched = true;
            ASSERT_TRUE(set_commit_hook(run.rt.engine(), [&](CommitInstant at, int pid) {
                if (acted) return false;
                if (c.fault == Fault::EndedBeforeCommit) {
                    if (at != CommitInstant::BeforeSending) return false;
                    acted = true;
                    watched = watcher.terminate(pid);
                    return false;
                }
                if (at != CommitInstant::Sent) return false;
                acted = true;
                watched = watcher.wait_until_committed(pid);
                if (c.fault == Fault::AnswerLostServerGone)
                    watched = watched && testing::run_sql("ALTER ROLE " + clerk + " NOLOGIN");
                watched = watched && watcher.terminate(pid);
                return true;
            }));
            run.go(run_walkout);
            EXPECT_TRUE(acted);
            EXPECT_TRUE(watched);
            transcript = run.term.transcript();
        }
        testing::run_sql("ALTER ROLE " + clerk + " LOGIN");
        // The report: the statement printed, and the visit's fate in the
        // walkout's own words, whole.
        const char* sentence = c.told == QueueOutcome::Kind::Queued
                                   ? "THE STATEMENT WAS PRINTED. THE VISIT'S TRANSACTIONS ARE "
                                     "QUEUED: DO NOT ENTER THIS WALKOUT AGAIN."
                               : c.told == QueueOutcome::Kind::NotQueued
                                   ? "THE STATEMENT WAS PRINTED, BUT THE VISIT'S TRANSACTIONS WERE "
                                     "NOT QUEUED: ENTER THE WALKOUT AGAIN."
                                   : "THE STATEMENT WAS PRINTED. THE VISIT'S TRANSACTIONS MAY OR "
                                     "MAY NOT BE QUEUED: BEFORE ENTERING THIS WALKOUT AGAIN, ASK "
                                     "THE OFFICE WHETHER THE DAY'S QUEUE HOLDS THEM (orvfile "
                                     "daysheet).";
        for (const std::string& line : wrap_text(sentence, kColumns))
            EXPECT_NE(transcript.find(line), std::string::npos) << line << "\n" << transcript;
        EXPECT_NE(transcript.find("FILE ERROR ON ARTRANS.DAT"), std::string::npos);
        // The queue holds the visit as often as told, never twice.
        std::string queue = testing::queue_bytes(dir);
        ASSERT_EQ(queue.substr(0, 33), transaction::empty_queue_record());
        size_t held = 0;
        for (size_t at = 33; at + 33 <= queue.size(); at += 33)
            held += queue.compare(at, 12, "000123920315") == 0 &&
                    queue.compare(at + 19, 5, "01110") == 0;
        EXPECT_EQ(held, c.visits_queued) << queue;
        EXPECT_EQ(queue.size(), 33 * (1 + held)) << queue;
        lost += held < c.visits_queued;
        doubled += held > c.visits_queued;
        // Where the report sends the clerk: the day sheet lists the visit
        // as queued exactly when it is.
        ManualClock clock("920315", "10000000", 1992);
        std::string sheet, error;
        ASSERT_TRUE(tools::day_sheet(*dir.engine(), "920315", clock, sheet, error)) << error;
        size_t listed = 0;
        for (size_t at = sheet.find("queued\n"); at != std::string::npos;
             at = sheet.find("queued\n", at + 1))
            ++listed;
        EXPECT_EQ(listed, held) << sheet;
        for (const std::string& role : {clerk, desk, post})
            testing::run_sql("DROP OWNED BY " + role + " CASCADE; DROP ROLE " + role);
    }
    testing::note_fault_outcome({"on a database: a walkout's COMMIT met a lost connection",
                                 std::size(cases), lost, doubled,
                                 "queued or not queued said exactly; unknown only when the server "
                                 "cannot be asked, and never sent twice"});
}

}  // namespace
}  // namespace orv
