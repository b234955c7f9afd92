// What the clerk is told when the finish of a walkout goes wrong: the
// printer fails (a command that exits with an error) or the queue cannot
// take the visit (a failed write). Each report names the file, says why
// in full (wrapped, never cut at the screen's edge), and says whether the
// statement was printed and whether the visit's transactions are queued,
// and the queue holds them exactly when the report says so.
#include <gtest/gtest.h>

#include <cerrno>

#include "posting/posting.h"
#include "records/layouts.h"
#include "runtime/storage/posix_io.h"
#include "tests/faults/fault_report.h"
#include "tests/support/fixture.h"
#include "tests/support/scoped_hook.h"
#include "walkout/walkout.h"

namespace orv {
namespace {

using testing::TempDir;

// Every screen line from the report's first to its key prompt, joined by
// blanks, as a clerk reads it.
std::string report_text(const std::string& screen) {
    size_t at = screen.find("FILE ERROR ON ");
    if (at == std::string::npos) return "";
    std::string text;
    for (char c : screen.substr(at)) text += c == '\n' ? ' ' : c;
    std::string squeezed;
    for (char c : text)
        if (c != ' ' || (!squeezed.empty() && squeezed.back() != ' ')) squeezed += c;
    return squeezed;
}

TEST(FailureReports, TheWalkoutSaysWhetherTheStatementPrintedAndTheVisitIsQueued) {
    const std::string no_queue = "echo 'lp: The printer or class does not exist.' >&2; exit 1";
    const std::string charge_then =
        "2{ENTER}123{ENTER}{TAB}{TAB}{TAB}01110{ENTER}";  // one charge of 90.00
    struct Case {
        const char* what;
        std::string printer;  // "" the practice's LPT1.PRN
        bool posting_on;
        std::string finish;
        bool queue_write_fails;
        std::vector<std::string> says;  // in the report, in this order; none: no report
        bool queued;
    } cases[] = {
        {"printer command fails, posting on, F4",
         "|" + no_queue,
         true,
         "{F4}",
         false,
         {"FILE ERROR ON LPT1 (|" + no_queue + "), STATUS 30",
          "failed with exit status 1: lp: The printer or class does not exist.",
          "THE STATEMENT WAS NOT PRINTED. THE VISIT'S TRANSACTIONS ARE QUEUED: DO NOT ENTER "
          "THIS WALKOUT AGAIN."},
         true},
        {"printer command fails, finished with F5",
         "|false",
         true,
         "{F5}{F5}",
         false,
         {"FILE ERROR ON LPT1 (|false)",
          "THE STATEMENT WAS NOT PRINTED. FINISHED WITHOUT "
          "CHARGES: NOTHING WAS QUEUED."},
         false},
        {"printer command fails, posting off",
         "|false",
         false,
         "{F4}",
         false,
         {"THE STATEMENT WAS NOT PRINTED. POSTING IS OFF: NOTHING WAS QUEUED."},
         false},
        {"printed, the queue's write fails",
         "",
         true,
         "{F4}",
         true,
         {"FILE ERROR ON ARTRANS.DAT, STATUS 3", "No space left on device",
          "THE STATEMENT WAS PRINTED, BUT THE VISIT'S TRANSACTIONS WERE NOT QUEUED: ENTER THE "
          "WALKOUT AGAIN."},
         false},
        {"neither printed nor queued",
         "|false",
         true,
         "{F4}",
         true,
         {"FILE ERROR ON LPT1 (|false)",
          "THE STATEMENT WAS NOT PRINTED. THE VISIT'S TRANSACTIONS WERE NOT QUEUED: ENTER THE "
          "WALKOUT AGAIN. (FILE ERROR ON ARTRANS.DAT, STATUS 3"},
         false},
        {"printed and queued", "", true, "{F4}", false, {}, true},
    };
    size_t tries = 0, lost = 0, doubled = 0;
    for (const auto& c : cases) {
        TempDir dir;
        testing::make_practice(dir, c.posting_on);
        std::string queue_path = dir.file("ARTRANS.DAT");
        std::string before = testing::read_bytes(queue_path);
        auto fault = testing::scoped_hook(
            io::set_write_fault, c.queue_write_fails
                                     ? io::WriteFault([&](std::string_view path, std::string_view) {
                                           return path == queue_path ? ENOSPC : 0;
                                       })
                                     : io::WriteFault());
        testing::ProgramRun run(dir, charge_then + c.finish + "{ENTER}{ESC}{ESC}");
        if (!c.printer.empty()) run.printer = PrintDevice(c.printer);
        run.go(run_walkout);
        fault.end();
        std::string told;
        for (const auto& screen : run.term.snapshots())
            if (told.empty()) told = report_text(screen);
        if (c.says.empty()) {
            EXPECT_EQ(told, "") << c.what;
        } else {
            size_t at = 0;
            for (const auto& words : c.says) {
                size_t found = told.find(words, at);
                EXPECT_NE(found, std::string::npos) << c.what << ": '" << words << "' in " << told;
                if (found != std::string::npos) at = found + words.size();
            }
        }
        std::string queue = testing::read_bytes(queue_path);
        bool grew = queue.size() == before.size() + transaction::kLength &&
                    queue.compare(0, before.size(), before) == 0;
        EXPECT_EQ(grew, c.queued) << c.what;
        EXPECT_TRUE(grew || queue == before) << c.what << ": the queue changed otherwise";
        lost += c.queued && !grew;
        doubled += !c.queued && grew;
        ++tries;
    }
    testing::note_fault_outcome({"walkout's statement or queue failing at its finish", tries, lost,
                                 doubled,
                                 "report says whether printed and whether queued, and is right"});
}

// The server refusing the visit's rows with any status, of the invalid-key
// class (a number already taken: 22) as of the error class: the statement
// prints, the report says the visit was not queued and why, and the queue
// holds nothing of it. Never back to the selection menu with nothing said.
TEST(FailureReports, AQueueRefusalOfAnyStatusClassIsReportedAsNotQueued) {
    struct Case {
        const char* sqlstate;
        const char* status;
    } cases[] = {{"unique_violation", "STATUS 22"}, {"check_violation", "STATUS 30"}};
    for (const Case& c : cases) {
        TempDir dir(testing::EngineKind::Database);
        testing::make_practice(dir);
        testing::set_queue(dir, transaction::empty_queue_record());
        std::string s = dir.schema()->name(), error;
        ASSERT_TRUE(testing::run_sql(
            "CREATE FUNCTION " + s +
                ".refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION "
                "'refused' USING ERRCODE = '" +
                c.sqlstate + "'; END $$; CREATE TRIGGER refuse BEFORE INSERT ON " + s +
                ".\"ARTRANS.DAT\" FOR EACH ROW EXECUTE FUNCTION " + s + ".refuse()",
            &error))
            << error;
        std::string before = testing::queue_bytes(dir);
        testing::ProgramRun run(dir, "2{ENTER}123{ENTER}{TAB}{TAB}{TAB}01110{ENTER}{F4}{ENTER}");
        run.go(run_walkout);
        std::string told;
        for (const auto& screen : run.term.snapshots())
            if (told.empty()) told = report_text(screen);
        EXPECT_NE(told.find(std::string("FILE ERROR ON ARTRANS.DAT, ") + c.status),
                  std::string::npos)
            << c.sqlstate << ": " << told;
        EXPECT_NE(told.find("THE STATEMENT WAS PRINTED, BUT THE VISIT'S TRANSACTIONS WERE NOT "
                            "QUEUED: ENTER THE WALKOUT AGAIN."),
                  std::string::npos)
            << c.sqlstate << ": " << told;
        EXPECT_NE(run.printed().find("TOTAL CHARGES FOR TODAY"), std::string::npos) << c.sqlstate;
        EXPECT_EQ(testing::queue_bytes(dir), before) << c.sqlstate;
    }
}

// A posting run from cron exits 0 only when nothing was reported: one that
// posted but could not empty the queue says so and exits 1.
TEST(FailureReports, APostingRunThatReportedAnythingExitsNonZero) {
    for (bool queue_replace_fails : {false, true}) {
        TempDir dir;
        EXPECT_TRUE(io::replace_file(dir.file("ARTRANS.DAT"),
                                     transaction::empty_queue_record() +
                                         testing::queue_record("000123", "260105", '1', "000123",
                                                               "01110", "00009000"))
                        .success());
        std::string queue_path = dir.file("ARTRANS.DAT");
        auto fault = testing::scoped_hook(
            io::set_fault, queue_replace_fails
                               ? io::Fault([&](io::Op op, std::string_view path, std::string_view) {
                                     return op == io::Op::Write &&
                                                    path.substr(0, queue_path.size()) == queue_path
                                                ? ENOSPC
                                                : 0;
                                 })
                               : io::Fault());
        testing::ProgramRun run(dir);
        run.term.set_interactive(false);  // as cron runs it
        ::testing::internal::CaptureStderr();
        run.go(run_posting);
        std::string said = ::testing::internal::GetCapturedStderr();
        fault.end();
        EXPECT_EQ(run.code, queue_replace_fails ? 1 : 0) << said;
        EXPECT_EQ(said.find("ARTRANS.DAT WAS NOT EMPTIED") != std::string::npos,
                  queue_replace_fails)
            << said;
        EXPECT_EQ(testing::dump(dir, "HISTRY26.DAT").size(), 3u);  // posted either way
    }
}

}  // namespace
}  // namespace orv
