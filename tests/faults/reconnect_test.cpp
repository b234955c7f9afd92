// A workstation's connection lost while the clerk types, as when the
// practice's primary server is lost and its standby promoted: the setting
// names several hosts, the one reached is named in every report, and the
// first statement after the loss goes on a connection made anew, so that
// the walkout typed before the loss keeps its copy and queues at F4.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>

#include "history/history.h"
#include "records/amount.h"
#include "records/layouts.h"
#include "runtime/runtime.h"
#include "runtime/storage/engines.h"
#include "runtime/storage/postgres/connection.h"
#include "runtime/terminal/virtual_terminal.h"
#include "tests/support/fixture.h"
#include "tests/support/test_server.h"
#include "walkout/walkout.h"

namespace orv {
namespace {

using testing::EngineKind;
using testing::TempDir;

// The setting of the schema with a first host where nothing listens, as a
// formation's string names its primary and its standby.
std::string two_hosts(const TempDir& dir, const TempDir& nowhere) {
    std::string setting = dir.database();
    std::string host = "host=" + testing::test_server_folder();
    size_t at = setting.find(host);
    EXPECT_NE(at, std::string::npos) << setting;
    return setting.replace(at, host.size(),
                           "host=" + nowhere.path() + "," + testing::test_server_folder()) +
           " target_session_attrs=read-write";
}

TEST(Reconnect, ASettingOfSeveralHostsReachesTheOneThatAnswersAndReportsNameIt) {
    TempDir dir(EngineKind::Database), nowhere;
    testing::make_practice(dir);
    TempDir workstation(two_hosts(dir, nowhere));
    auto engine = workstation.engine();
    ASSERT_NE(engine, nullptr);
    std::string reached = "host=" + testing::test_server_folder() + ":5432 ";
    EXPECT_NE(engine->describe().find(reached), std::string::npos) << engine->describe();
    EXPECT_EQ(engine->describe().find(nowhere.path()), std::string::npos) << engine->describe();
    // A failure names the node too, so that two nodes on one host are told
    // apart.
    IndexedFile missing(*engine, "HISTRY77.DAT", 60, 0, 15);
    FileStatus opened = missing.open_input();
    EXPECT_TRUE(opened.is_missing());
    EXPECT_NE(opened.describe().find(reached), std::string::npos) << opened.describe();
}

// The clerk's login's server processes ended from outside, as a primary's
// loss ends them, when the clerk presses the key the test names.
class ServerLostAtKey : public VirtualTerminal {
  public:
    ServerLostAtKey(const std::string& keys, std::string login,
                    std::function<bool(const Key&, int nth)> at)
        : VirtualTerminal(keys), login_(std::move(login)), at_(std::move(at)) {}
    Key read_key() override {
        Key k = VirtualTerminal::read_key();
        if (!ended && at_(k, ++read_)) {
            std::string sql =
                "SELECT count(pg_terminate_backend(pid, 10000)) FROM pg_stat_activity WHERE "
                "usename = '" +
                login_ + "'";
            std::unique_ptr<PGconn, void (*)(PGconn*)> c(
                PQconnectdb(testing::test_server().c_str()), PQfinish);
            std::unique_ptr<PGresult, void (*)(PGresult*)> r(PQexec(c.get(), sql.c_str()), PQclear);
            ended = PQresultStatus(r.get()) == PGRES_TUPLES_OK &&
                    std::string(PQgetvalue(r.get(), 0, 0)) != "0";
        }
        return k;
    }
    bool ended = false;

  private:
    std::string login_;
    std::function<bool(const Key&, int)> at_;
    int read_ = 0;
};

// A login of the test's own, whose server processes only this test ends.
class OwnLogin {
  public:
    OwnLogin() : name_("reconnect_clerk_" + std::to_string(::getpid())) {
        EXPECT_TRUE(testing::run_sql("CREATE ROLE " + name_ + " LOGIN SUPERUSER"));
    }
    ~OwnLogin() { testing::run_sql("DROP OWNED BY " + name_ + " CASCADE; DROP ROLE " + name_); }
    const std::string& name() const { return name_; }

  private:
    std::string name_;
};

TEST(Reconnect, AWalkoutWhoseConnectionWasLostBeforeF4KeepsItsCopyAndQueuesOnANewOne) {
    TempDir dir(EngineKind::Database);
    testing::make_practice(dir);
    testing::set_queue(dir, transaction::empty_queue_record());
    OwnLogin clerk;
    {
        TempDir workstation(dir.schema()->setting_as(clerk.name()));
        ServerLostAtKey term("2{ENTER}123{ENTER}{TAB}{TAB}{TAB}01110{ENTER}{F4}{ENTER}",
                             clerk.name(), [](const Key& k, int) { return k.kind == KeyKind::F4; });
        ManualClock clock("920315", "10000000");
        PrintDevice printer(workstation.file("LPT1.PRN"));
        Runtime rt(
            term, clock, printer, workstation.path(), [](const std::string&) { return 0; },
            workstation.engine());
        EXPECT_THROW(run_walkout(rt), ScriptEnded);
        EXPECT_TRUE(term.ended);
        const std::string& t = term.transcript();
        EXPECT_EQ(t.find("FILE ERROR"), std::string::npos) << t;
        std::vector<KeptDocument> kept;
        ASSERT_TRUE(dir.engine()->kept_printed("000123", kept).success());
        EXPECT_EQ(kept.size(), 1u);
    }
    std::string queue = testing::queue_bytes(dir);
    ASSERT_EQ(queue.size(), 33u * 2) << queue;
    EXPECT_EQ(queue.compare(33, 12, "000123920315"), 0) << queue;
}

// A connection lost inside a unit of work: what the unit goes on to send
// never runs on its own on the connection made anew (it would land while
// the rest of the unit was undone), and its commit fails.
TEST(Reconnect, AUnitWhoseConnectionWasLostSendsNothingMoreOfItself) {
    TempDir dir(EngineKind::Database);
    testing::make_practice(dir);
    testing::set_queue(dir, transaction::empty_queue_record());
    OwnLogin clerk;
    TempDir workstation(dir.schema()->setting_as(clerk.name()));
    auto engine = workstation.engine();
    ServerLostAtKey lose("{F4}", clerk.name(), [](const Key&, int) { return true; });
    auto record = [](const char* account) {
        return testing::queue_record(account, "920315", '1', account, "01110", "00009000");
    };
    bool queued = false;
    ASSERT_TRUE(engine->begin_unit().success());
    ASSERT_TRUE(engine->append_queue({record("000123")}, io::LockWait(), queued).success());
    lose.read_key();
    ASSERT_TRUE(lose.ended);
    EXPECT_FALSE(engine->append_queue({record("000124")}, io::LockWait(), queued).success());
    EXPECT_FALSE(engine->append_queue({record("000125")}, io::LockWait(), queued).success());
    EXPECT_FALSE(engine->commit_unit().success());
    EXPECT_EQ(testing::queue_bytes(dir), transaction::empty_queue_record());
    // The connection serves the next unit.
    ASSERT_TRUE(engine->append_queue({record("000126")}, io::LockWait(), queued).success());
    EXPECT_EQ(testing::queue_bytes(dir).size(), 66u);
}

// A clerk's screen that, once line 23 says the server is waited for, sees
// the server answer again: the test's lock on the queue is let go.
class ServerAnswersOnceSaid : public VirtualTerminal {
  public:
    ServerAnswersOnceSaid(const std::string& keys, PGconn* holder)
        : VirtualTerminal(keys), holder_(holder) {}
    void put(int line, int column, std::string_view text, uint8_t attr,
             std::optional<Scheme> scheme) override {
        VirtualTerminal::put(line, column, text, attr, scheme);
        if (text == kServerWaitMessage && holder_) {
            said_on_line = line;
            PQclear(PQexec(holder_, "COMMIT"));
            holder_ = nullptr;
        }
    }
    int said_on_line = 0;

  private:
    PGconn* holder_;
};

// F4 while the server does not answer (here a lock the test holds on the
// queue's table, as a frozen primary holds every answer back): line 23
// says so once the wait passes a moment, keys typed meanwhile are
// dropped, and the visit is queued once when the server answers.
TEST(Reconnect, AWaitForTheServerIsSaidOnLine23) {
    TempDir dir(EngineKind::Database);
    testing::make_practice(dir);
    testing::set_queue(dir, transaction::empty_queue_record());
    std::unique_ptr<PGconn, void (*)(PGconn*)> holder(PQconnectdb(testing::test_server().c_str()),
                                                      PQfinish);
    std::string queue = "\"" + dir.schema()->name() + "\".\"ARTRANS.DAT\"";
    PQclear(PQexec(holder.get(), "BEGIN"));
    std::unique_ptr<PGresult, void (*)(PGresult*)> locked(
        PQexec(holder.get(), ("LOCK TABLE " + queue + " IN ACCESS EXCLUSIVE MODE").c_str()),
        PQclear);
    ASSERT_EQ(PQresultStatus(locked.get()), PGRES_COMMAND_OK) << PQerrorMessage(holder.get());
    ServerAnswersOnceSaid term("2{ENTER}123{ENTER}{TAB}{TAB}{TAB}01110{ENTER}{F4}", holder.get());
    ManualClock clock("920315", "10000000", 1992);
    PrintDevice printer(dir.file("LPT1.PRN"));
    Runtime rt(
        term, clock, printer, dir.path(), [](const std::string&) { return 0; }, dir.engine());
    EXPECT_THROW(run_walkout(rt), ScriptEnded);
    EXPECT_EQ(term.said_on_line, 23) << term.transcript();
    EXPECT_GE(term.discards(), 1);
    EXPECT_EQ(term.transcript().find("FILE ERROR"), std::string::npos) << term.transcript();
    std::string held = testing::queue_bytes(dir);
    ASSERT_EQ(held.size(), 33u * 2) << held;
    EXPECT_EQ(held.compare(33, 12, "000123920315"), 0) << held;
}

// The history program's next read after the loss goes on a connection made
// anew: the annual statement asked for prints whole, with no report.
TEST(Reconnect, TheAnnualStatementAskedForAfterTheLossPrintsWhole) {
    TempDir dir(EngineKind::Database);
    testing::make_practice(dir);
    auto entry = [](const std::string& type_seq_patient_proc, int64_t cents) {
        std::string r = "000123920110" + type_seq_patient_proc + encode_signed(cents, 8);
        r.resize(60, ' ');
        return r;
    };
    testing::load(dir, "HISTRY92.DAT",
                  {history::header_record("000123"), entry("10100012300150", 8500),
                   entry("201000123     ", 5000), history::trailer_record("000123")});
    OwnLogin clerk;
    TempDir workstation(dir.schema()->setting_as(clerk.name()));
    // The year's Enter, the 11th key: the statement's reads come after it.
    ServerLostAtKey term("2{ENTER}123{ENTER}P{TAB}92{ENTER}{ESC}", clerk.name(),
                         [](const Key&, int nth) { return nth == 11; });
    ManualClock clock("261231", "10000000", 2026);
    PrintDevice printer(workstation.file("LPT1.PRN"));
    Runtime rt(
        term, clock, printer, workstation.path(), [](const std::string&) { return 0; },
        workstation.engine());
    try {
        run_history(rt);
    } catch (const ScriptEnded&) {
    } catch (const RunEnd&) {
    }
    EXPECT_TRUE(term.ended);
    EXPECT_EQ(term.transcript().find("FILE ERROR"), std::string::npos) << term.transcript();
    std::string printed = testing::read_bytes(workstation.file("LPT1.PRN"));
    EXPECT_NE(printed.find("1992 ANNUAL STATEMENT"), std::string::npos) << printed;
    EXPECT_NE(printed.find("TOTAL PERSONAL PAYMENTS          50.00\f"), std::string::npos)
        << printed;
}

// A server that stops reading in the middle of a COPY (its process
// frozen, as a frozen primary's are): the rows' send ends within the
// answer's bound and the COPY fails, where a blocking send would wait on
// the full socket for ever.
TEST(Reconnect, ACopyToAServerThatStopsReadingFailsWithinTheBound) {
    TempDir dir(EngineKind::Database);
    FileStatus opened;
    auto c = pg::Connection::open(dir.database(), opened);
    ASSERT_TRUE(c) << opened.describe();
    c->set_answer_bound(std::chrono::seconds(2));
    pg::Result pid;
    ASSERT_TRUE(c->exec("SELECT pg_backend_pid()::text", {}, pid, "its server process").success());
    pid_t backend = std::stoi(std::string(pid.value(0, 0)));
    ASSERT_TRUE(c->exec("CREATE TEMP TABLE sink (k bytea, r bytea)", "the sink").success());
    ASSERT_TRUE(c->begin().success());
    ASSERT_TRUE(c->open_copy("sink (k, r)", "the sink", nullptr, true).success());
    if (::kill(backend, SIGSTOP) != 0) GTEST_SKIP() << "this user cannot stop the server's process";
    // Far more than the socket's buffers hold.
    std::string row(64 << 10, 'x');
    for (int i = 0; i < 2000; ++i) c->put_copy_row("k", row);
    FileStatus closed = c->close_copy();
    ::kill(backend, SIGCONT);
    EXPECT_FALSE(closed.success());
    EXPECT_NE(closed.describe().find("no answer within 2 seconds"), std::string::npos)
        << closed.describe();
    c->rollback();
}

}  // namespace
}  // namespace orv
