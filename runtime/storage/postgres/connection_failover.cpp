// A connection that outlives the loss of its server: the practice's
// database may be a formation (a primary, a synchronous standby and a
// monitor that promotes the standby when the primary is lost), named by a
// connection string of several hosts with target_session_attrs=read-write.
// libpq finds the read-write node among them; what it leaves to us is
// when to look again and how long to wait:
//
//  - before a unit of work or a lone statement goes out, a connection
//    whose server has gone (its socket closed under it) is made again
//    first, so that nothing is sent to a server known dead;
//  - every answer is waited for within a bound (a frozen server answers
//    nothing, and TCP keeps such a connection open for ever); past it the
//    connection is given up and made again;
//  - on a formation, a lost connection is made again to whichever node
//    takes writes now, waiting (bounded) while none does, as during a
//    promotion. A single server is tried once, as it always was.
//
// Waits past a moment are told to whoever listens (the programs say so on
// line 23), so that a screen never looks frozen.
#include <poll.h>

#include <cstdio>
#include <thread>

#include "runtime/storage/postgres/connection.h"

namespace orv::pg {

namespace {

using Clock = std::chrono::steady_clock;

// An answer slower than this is said to be waited for.
constexpr auto kSayWaitingAfter = std::chrono::seconds(2);
// How long a formation is given to have a read-write node again: a
// promotion takes seconds with the monitor's timers set for it, under a
// minute with its defaults.
constexpr auto kFindNodeBound = std::chrono::seconds(90);
// A connection attempt to one host: a frozen server accepts the TCP
// connection and never answers its start.
constexpr const char* kConnectTimeout = "10";

// The connection string with a bound on each attempt where it sets none
// (the string, expanded in the place of dbname, wins over what comes
// before it), and on a formation the kind of node to take, which wins
// over the string's: the read-write node, or a standby where reports are
// welcome to one.
PGconn* connect_once(const std::string& conninfo, const char* node_kind) {
    const char* keywords[] = {"connect_timeout", "dbname", "target_session_attrs", nullptr};
    const char* values[] = {kConnectTimeout, conninfo.c_str(), node_kind, nullptr};
    if (!node_kind) keywords[2] = nullptr;
    return pq().PQconnectdbParams(keywords, values, 1);
}

// Whether a failed attempt is a formation between primaries (every node
// down, read-only or silent) rather than a refusal a wait would not mend,
// such as a wrong login.
bool no_primary_yet(PGconn* conn) {
    std::string why = conn ? pq().PQerrorMessage(conn) : "";
    for (const char* passing : {"read-only", "hot standby", "Connection refused", "timeout expired",
                                "not accepting connections", "starting up", "shutting down",
                                "No such file or directory", "server closed the connection"})
        if (why.find(passing) != std::string::npos) return true;
    return false;
}

}  // namespace

bool names_several_hosts(const std::string& conninfo) {
    char* err = nullptr;
    PQconninfoOption* opts = pq().PQconninfoParse(conninfo.c_str(), &err);
    if (!opts) {
        pq().PQfreemem(err);
        return false;
    }
    bool several = false;
    for (PQconninfoOption* o = opts; o->keyword; ++o) {
        std::string k = o->keyword;
        if ((k == "host" || k == "hostaddr") && o->val &&
            std::string(o->val).find(',') != std::string::npos)
            several = true;
    }
    pq().PQconninfoFree(opts);
    return several;
}

PGconn* Connection::connect(const std::string& conninfo, bool formation, bool reads_only) {
    const char* node_kind = !formation ? nullptr : reads_only ? "prefer-standby" : "read-write";
    PGconn* conn = connect_once(conninfo, node_kind);
    if (!formation) return conn;
    // A program started while the formation promotes waits for its new
    // primary, saying so once; the terminal is not the program's yet.
    auto started = Clock::now();
    bool said = false;
    while (conn && pq().PQstatus(conn) != CONNECTION_OK && no_primary_yet(conn) &&
           Clock::now() - started < kFindNodeBound) {
        if (!said)
            std::fprintf(stderr, "waiting for the practice server: no node takes writes yet\n");
        said = true;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        pq().PQfinish(conn);
        conn = connect_once(conninfo, node_kind);
    }
    return conn;
}

void Connection::describe_node() {
    const char* host = pq().PQhost(conn_);
    const char* port = pq().PQport(conn_);
    describe_ = std::string("database host=") + (host ? host : "") + ":" +
                (port && *port ? port : "5432") + " dbname=" + pq().PQdb(conn_) +
                " schema=" + schema_;
}

void Connection::tell_waiting(bool waiting) {
    if (wait_notice_) wait_notice_(waiting);
}

// A lost connection made again, with the session as it was set; any unit
// of work it held is gone with it. On a formation the read-write node is
// looked for until one answers or the bound passes.
void Connection::reconnect() {
    // On a formation even the first attempt may take its 10 seconds (a
    // frozen node first in the list): said from the start.
    if (formation_) tell_waiting(true);
    pq().PQreset(conn_);
    // A unit held keeps its depth until its owner ends it; the server has
    // undone it with the old connection.
    unit_lost_ = depth_ > 0;
    aborted_ = unit_lost_;
    sent_waiting_ = false;
    copy_open_ = false;
    copy_end_it_ = nullptr;
    copy_buffer_.clear();
    if (formation_) {
        auto started = Clock::now();
        while (pq().PQstatus(conn_) != CONNECTION_OK && Clock::now() - started < kFindNodeBound) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            pq().PQreset(conn_);
        }
        tell_waiting(false);
    }
    if (pq().PQstatus(conn_) != CONNECTION_OK) return;
    settle_session();
    describe_node();
}

void Connection::reconnect_if_lost() {
    if (depth_ > 0 || sent_waiting_ || copy_open_) return;
    int fd = pq().PQsocket(conn_);
    if (fd >= 0 && pq().PQstatus(conn_) == CONNECTION_OK) {
        // Nothing is owed to an idle connection: anything readable is the
        // server's goodbye (or a notice, read and dropped here).
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return;
        if (pq().PQconsumeInput(conn_) && pq().PQstatus(conn_) == CONNECTION_OK) return;
    }
    reconnect();
}

bool Connection::answer_arrives() {
    int fd = pq().PQsocket(conn_);
    auto started = Clock::now();
    bool said = false;
    bool arrived = true;
    for (;;) {
        // A connection that broke has its failure to read through
        // PQgetResult, like any other answer.
        if (!pq().PQconsumeInput(conn_) || !pq().PQisBusy(conn_)) break;
        auto waited = Clock::now() - started;
        if (waited >= answer_bound_) {
            arrived = false;
            break;
        }
        if (!said && waited >= kSayWaitingAfter) {
            tell_waiting(true);
            said = true;
        }
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 200);
    }
    if (said) tell_waiting(false);
    return arrived;
}

bool Connection::put_copy_data(std::string_view data) {
    return send_within_bound(
        [&] { return pq().PQputCopyData(conn_, data.data(), static_cast<int>(data.size())); });
}

bool Connection::put_copy_end(const char* error) {
    return send_within_bound([&] { return pq().PQputCopyEnd(conn_, error); });
}

// A node that stops reading (frozen, or its machine gone without a word)
// fills the socket, and libpq's blocking send would wait on it for ever:
// the COPY's data goes out in non-blocking mode, flushed as the socket
// takes it, within the same bound as an answer and said the same way.
bool Connection::send_within_bound(const std::function<int()>& put) {
    if (pq().PQsetnonblocking(conn_, 1) != 0) return put() == 1;
    auto started = Clock::now();
    bool said = false, timed_out = false;
    auto socket_takes_more = [&] {
        auto waited = Clock::now() - started;
        if (waited >= answer_bound_) {
            timed_out = true;
            return false;
        }
        if (!said && waited >= kSayWaitingAfter) {
            tell_waiting(true);
            said = true;
        }
        pollfd p{pq().PQsocket(conn_), POLLOUT, 0};
        ::poll(&p, 1, 200);
        return true;
    };
    int queued;
    while ((queued = put()) == 0)
        if (!socket_takes_more()) break;
    bool sent = queued == 1;
    while (sent) {
        int left = pq().PQflush(conn_);
        if (left == 0) break;
        if (left < 0 || !socket_takes_more()) sent = false;
    }
    if (said) tell_waiting(false);
    // Back to blocking once all is flushed; a connection that stalled is
    // given up by the caller, whatever its mode.
    if (sent) pq().PQsetnonblocking(conn_, 0);
    copy_stalled_ = timed_out;
    return sent;
}

FileStatus Connection::unit_gone(std::string_view what) const {
    return FileStatus::io_error(describe_ + ": " + std::string(what) +
                                ": the unit of work went with the lost connection and was "
                                "undone; nothing more of it is sent");
}

FileStatus Connection::give_up(std::string_view what) {
    std::string reason = describe_ + ": " + std::string(what) + ": no answer within " +
                         std::to_string(answer_bound_.count()) + " seconds (connection given up)";
    lost_ = true;
    reconnect();
    return FileStatus::io_error(reason);
}

// A statement sent and its answer taken: the first failure among its
// results, or its last result. answered is false when the bound passed
// (the caller gives the connection up).
PGresult* Connection::run(const std::string& sql, const std::vector<std::string_view>& params,
                          bool& answered) {
    answered = true;
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (std::string_view p : params) {
        values.push_back(p.data() ? p.data() : "");
        lengths.push_back(static_cast<int>(p.size()));
        formats.push_back(1);
    }
    if (!pq().PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr,
                                values.data(), lengths.data(), formats.data(), 1))
        return nullptr;
    if (!answer_arrives()) {
        answered = false;
        return nullptr;
    }
    auto failed = [](PGresult* r) {
        ExecStatusType s = pq().PQresultStatus(r);
        return s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK && s != PGRES_COPY_IN &&
               s != PGRES_COPY_OUT;
    };
    PGresult* kept = nullptr;
    while (PGresult* r = pq().PQgetResult(conn_)) {
        ExecStatusType status = pq().PQresultStatus(r);
        bool copy_starts = status == PGRES_COPY_IN || status == PGRES_COPY_OUT;
        if (kept && failed(kept)) {
            pq().PQclear(r);
        } else {
            if (kept) pq().PQclear(kept);
            kept = r;
        }
        // A COPY's start is the last answer until its rows are sent or taken.
        if (copy_starts) break;
    }
    return kept;
}

// Whether a statement may be sent again after the connection was lost on
// its way, outside any unit: it reads, or it adds only what is not there.
bool can_be_sent_again(const std::string& sql) {
    auto starts = [&](const char* word) { return sql.rfind(word, 0) == 0; };
    auto ends = [&](const std::string& tail) {
        return sql.size() >= tail.size() &&
               sql.compare(sql.size() - tail.size(), tail.size(), tail) == 0;
    };
    return starts("SELECT ") || starts("SHOW ") || ends(" DO NOTHING") ||
           (starts("CREATE ") && sql.find(" IF NOT EXISTS ") != std::string::npos);
}

}  // namespace orv::pg
