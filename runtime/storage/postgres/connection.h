// One libpq connection to the practice's database, and the few calls the
// engine makes over it: statements with parameters (never text pasted into
// SQL), identifiers quoted by libpq, and units of work that nest, so that
// a posting run's transaction spans every file it writes.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/file_status.h"
#include "runtime/storage/commit_hook.h"
#include "runtime/storage/postgres/libpq.h"

namespace orv::pg {

// A result that clears itself.
class Result {
  public:
    Result() = default;
    explicit Result(PGresult* r) : r_(r, pq().PQclear) {}
    PGresult* get() const { return r_.get(); }
    int rows() const { return r_ ? pq().PQntuples(r_.get()) : 0; }
    std::string_view value(int row, int column) const {
        return std::string_view(pq().PQgetvalue(r_.get(), row, column),
                                static_cast<size_t>(pq().PQgetlength(r_.get(), row, column)));
    }
    // The number of rows an INSERT, UPDATE or DELETE touched.
    long affected() const;

  private:
    std::shared_ptr<PGresult> r_;
};

class Connection {
  public:
    // Connects with a libpq connection string; credentials come from
    // libpq's own places (~/.pgpass, a service file, PGPASSWORD).
    // On a formation (several hosts) it takes the read-write node, or with
    // reads_only a standby where one answers (reports that write nothing).
    static std::shared_ptr<Connection> open(const std::string& conninfo, FileStatus& status,
                                            bool reads_only = false);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // host:port of the node reached, database and schema; never the
    // password.
    const std::string& describe() const { return describe_; }
    // The practice's schema, quoted for SQL.
    const std::string& schema() const { return schema_quoted_; }
    const std::string& schema_name() const { return schema_; }
    // The login the connection was made as.
    const std::string& login() const { return login_; }
    // A table of the practice's schema, quoted: "smith"."HISTRY92.DAT".
    std::string table(std::string_view name) const;
    // A text as an SQL string literal (for a name the server must parse,
    // such as a sequence's in setval).
    std::string literal(std::string_view text) const;
    // Any other name (a role), quoted.
    std::string quote(std::string_view name) const;
    // The sequence behind a table's identity column, quoted.
    std::string sequence_of(std::string_view table, std::string_view column);

    // A statement whose parameters are bytes (binary), answering rows of
    // bytes. status names what failed and where.
    FileStatus exec(const std::string& sql, const std::vector<std::string_view>& params,
                    Result& result, std::string_view what);
    FileStatus exec(const std::string& sql, std::string_view what) {
        Result r;
        return exec(sql, {}, r, what);
    }

    // Sends a statement without waiting for its answer, so that the
    // server works on it while the caller goes on. Any later statement
    // first takes the answer; a failure fails the unit, as any failed
    // statement in it does.
    FileStatus send(const std::string& sql, std::string_view what);
    // The answer of the statement sent (taken now if not yet), with the
    // rows it touched.
    FileStatus answer_of_sent(long& affected);

    // Rows of two byte fields (or only the second) into table(columns) by
    // binary COPY, the server's fastest way in.
    FileStatus copy_rows(const std::string& target,
                         const std::vector<std::pair<std::string_view, std::string_view>>& rows,
                         std::string_view what, bool second_only = false);

    // The same inside a unit, under a savepoint: a key already on file
    // undoes only this COPY and answers "22"; the unit goes on.
    FileStatus copy_rows_or_undo(
        const std::string& target,
        const std::vector<std::pair<std::string_view, std::string_view>>& rows,
        std::string_view what);

    // The rows of a query by binary COPY out, each handed to each as its
    // fields (a NULL one empty) as they arrive: one statement however many
    // rows, and never the whole answer held at once. each answers false to
    // stop taking them; the COPY is then read to its end and dropped.
    FileStatus copy_out(const std::string& query, std::string_view what,
                        const std::function<bool(const std::vector<std::string_view>&)>& each);

    // A COPY left open while its rows are still being made, so that the
    // server takes them in while the caller works on; under a savepoint,
    // as copy_rows_or_undo, unless any failure of it fails the unit anyway
    // (a table made in the unit, where a key met twice is the run's own
    // fault): then the savepoint would only cost a subtransaction and two
    // round trips a COPY. Nothing else may run on the connection while
    // it is open, so any other statement first ends it through end_it,
    // the opener's own way of finishing it.
    FileStatus open_copy(const std::string& target, std::string_view what,
                         std::function<FileStatus()> end_it, bool fails_the_unit = false);
    void put_copy_row(std::string_view key, std::string_view record);
    // Ends the open COPY: a key already on file undoes only this COPY and
    // answers "22"; the unit goes on (one opened as failing the unit
    // answers "22" too, and the unit can no longer commit).
    FileStatus close_copy();
    bool copy_is_open() const { return copy_open_; }
    // Ends the open COPY without its rows; the unit can no longer commit.
    void abandon_copy();

    // Nesting units of work: only the outermost begin and commit reach the
    // server; a rollback at any depth undoes the whole unit.
    // one_snapshot: every statement of the unit sees the database as at
    // its start (a whole-practice copy); otherwise each sees what is
    // committed when it starts (a posting run's take).
    FileStatus begin(bool one_snapshot = false);
    FileStatus commit();
    void rollback();
    int depth() const { return depth_; }

    // The schema exists (made when missing).
    FileStatus ensure_schema();

    // The fault tests' hook at each outermost COMMIT (commit_hook.h).
    void set_commit_hook(CommitHook hook) { commit_hook_ = std::move(hook); }

    // Told when a wait for the server begins (true) and when it ends
    // (false): an answer slow past a moment, or a read-write node looked
    // for after the one in use was lost (connection_failover.cpp).
    void set_wait_notice(std::function<void(bool waiting)> notice) {
        wait_notice_ = std::move(notice);
    }
    // The longest wait for one answer before the connection is given up.
    void set_answer_bound(std::chrono::seconds bound) { answer_bound_ = bound; }
    // The setting names several hosts: a formation whose primary may move.
    bool formation() const { return formation_; }

  private:
    Connection() = default;
    FileStatus fail(PGresult* r, std::string_view what);
    FileStatus end_open_copy();
    FileStatus take_sent_answer();
    bool send_copy_buffer();
    // A COPY's rows (or its end) handed to the server within the answer's
    // bound; false when they could not be, copy_stalled_ when the bound
    // passed (connection_failover.cpp).
    bool put_copy_data(std::string_view data);
    bool put_copy_end(const char* error);
    bool send_within_bound(const std::function<int()>& put);
    FileStatus send_commit();
    FileStatus lose_connection(std::string_view what);
    void reconnect();
    void settle_session();

    // connection_failover.cpp: the connection made, waiting for a
    // read-write node of a formation; one checked before a unit or a lone
    // statement goes out; the answers waited for within the bound.
    static PGconn* connect(const std::string& conninfo, bool formation, bool reads_only);
    void reconnect_if_lost();
    bool answer_arrives();
    FileStatus give_up(std::string_view what);
    FileStatus unit_gone(std::string_view what) const;
    PGresult* run(const std::string& sql, const std::vector<std::string_view>& params,
                  bool& answered);
    void describe_node();
    void tell_waiting(bool waiting);

    PGconn* conn_ = nullptr;
    std::string describe_;
    std::string schema_, schema_quoted_;
    std::string login_;
    int depth_ = 0;
    bool aborted_ = false;
    bool formation_ = false;
    bool lost_ = false;  // the last failure was the connection lost
    // The unit of work in progress went with a lost connection: nothing
    // more is sent until its owner ends it (commit or rollback), so that
    // none of its statements runs on its own on the connection made anew.
    bool unit_lost_ = false;
    std::function<void(bool)> wait_notice_;
    std::chrono::seconds answer_bound_{60};

    bool sent_waiting_ = false;
    std::string sent_what_;
    FileStatus sent_status_;
    long sent_affected_ = 0;

    bool copy_open_ = false;
    bool copy_sent_ = true;      // every piece so far reached libpq
    bool copy_stalled_ = false;  // the server took no more of a COPY within the bound
    bool copy_aborted_before_ = false;
    bool copy_savepoint_ = true;  // the open COPY is under its own savepoint
    std::string copy_what_;
    std::string copy_buffer_;
    std::function<FileStatus()> copy_end_it_;
    CommitHook commit_hook_;
};

std::string quote_identifier(PGconn* conn, std::string_view name);

// Whether a connection string holds a password: as libpq reads it, and as
// it would mean should libpq not read it (a URI's "user:password@", a
// password keyword), so that a guard never lets one by on a typing error.
bool names_a_password(const std::string& conninfo);
// Whether the client library can read the string as a connection string.
bool setting_understood(const std::string& conninfo);
// Whether it names several hosts (a formation's primary and standby).
bool names_several_hosts(const std::string& conninfo);
// Whether a statement may go again on a connection made anew after the
// first was lost on its way, outside any unit of work.
bool can_be_sent_again(const std::string& sql);

}  // namespace orv::pg
