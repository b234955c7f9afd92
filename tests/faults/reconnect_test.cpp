// A workstation's connection lost while the clerk types, as when the
// practice's primary server is lost and its standby promoted: the setting
// names several hosts, the one reached is named in every report, and the
// first statement after the loss goes on a connection made anew, so that
// the walkout typed before the loss keeps its copy and queues at F4.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <memory>

#include "records/layouts.h"
#include "runtime/runtime.h"
#include "runtime/storage/engines.h"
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
// loss ends them, when the clerk presses F4.
class ServerLostAtF4 : public VirtualTerminal {
  public:
    ServerLostAtF4(const std::string& keys, std::string login)
        : VirtualTerminal(keys), login_(std::move(login)) {}
    Key read_key() override {
        Key k = VirtualTerminal::read_key();
        if (k.kind == KeyKind::F4 && !ended) {
            std::string sql =
                "SELECT count(pg_terminate_backend(pid, 10000)) FROM "
                "pg_stat_activity WHERE usename = '" +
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
};

TEST(Reconnect, AWalkoutWhoseConnectionWasLostBeforeF4KeepsItsCopyAndQueuesOnANewOne) {
    TempDir dir(EngineKind::Database);
    testing::make_practice(dir);
    testing::set_queue(dir, transaction::empty_queue_record());
    std::string clerk = "reconnect_clerk_" + std::to_string(::getpid());
    ASSERT_TRUE(testing::run_sql("CREATE ROLE " + clerk + " LOGIN SUPERUSER"));
    {
        TempDir workstation(dir.schema()->setting_as(clerk));
        ServerLostAtF4 term("2{ENTER}123{ENTER}{TAB}{TAB}{TAB}01110{ENTER}{F4}{ENTER}", clerk);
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
    testing::run_sql("DROP OWNED BY " + clerk + " CASCADE; DROP ROLE " + clerk);
}

}  // namespace
}  // namespace orv
