#include "runtime/storage/postgres/connection.h"

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace orv::pg {

long Result::affected() const {
    const char* n = r_ ? pq().PQcmdTuples(r_.get()) : "";
    return *n ? std::strtol(n, nullptr, 10) : 0;
}

std::string quote_identifier(PGconn* conn, std::string_view name) {
    char* q = pq().PQescapeIdentifier(conn, name.data(), name.size());
    if (!q) return "\"\"";
    std::string out(q);
    pq().PQfreemem(q);
    return out;
}

namespace {

// host, port and dbname of a connection string, for reports: whatever
// else it holds (a password among it) stays out.
std::string where_of(const std::string& conninfo) {
    char* err = nullptr;
    PQconninfoOption* opts = pq().PQconninfoParse(conninfo.c_str(), &err);
    if (!opts) {
        pq().PQfreemem(err);
        return "database (connection string not understood)";
    }
    std::string out = "database";
    for (PQconninfoOption* o = opts; o->keyword; ++o) {
        if (!o->val || !*o->val) continue;
        std::string k = o->keyword;
        if (k == "host" || k == "hostaddr" || k == "port" || k == "dbname" || k == "user" ||
            k == "service")
            out += " " + k + "=" + o->val;
    }
    pq().PQconninfoFree(opts);
    return out;
}

// The first schema of the connection's search_path ("$user" is the role).
std::string first_schema(const std::string& search_path, const std::string& user) {
    std::string first = search_path.substr(0, search_path.find(','));
    size_t b = first.find_first_not_of(' ');
    size_t e = first.find_last_not_of(' ');
    first = b == std::string::npos ? "" : first.substr(b, e - b + 1);
    if (first.size() >= 2 && first.front() == '"' && first.back() == '"') {
        std::string unq;
        for (size_t i = 1; i + 1 < first.size(); ++i) {
            unq += first[i];
            if (first[i] == '"' && i + 2 < first.size() && first[i + 1] == '"') ++i;
        }
        first = unq;
    }
    if (first == "$user") first = user;
    return first.empty() ? "public" : first;
}

// The password a connection string gives, as libpq reads it ("" for none
// or for a string libpq cannot read).
std::string password_of(const std::string& conninfo) {
    char* err = nullptr;
    PQconninfoOption* opts = pq().PQconninfoParse(conninfo.c_str(), &err);
    if (!opts) {
        pq().PQfreemem(err);
        return "";
    }
    std::string password;
    for (PQconninfoOption* o = opts; o->keyword; ++o)
        if (std::string(o->keyword) == "password" && o->val) password = o->val;
    pq().PQconninfoFree(opts);
    return password;
}

bool understood(const std::string& conninfo) {
    char* err = nullptr;
    PQconninfoOption* opts = pq().PQconninfoParse(conninfo.c_str(), &err);
    pq().PQfreemem(err);
    if (opts) pq().PQconninfoFree(opts);
    return opts != nullptr;
}

// A text with every occurrence of the password blotted out: the client
// library's messages quote parts of the connection string.
std::string without_password(std::string text, const std::string& password) {
    if (password.empty()) return text;
    for (size_t at = text.find(password); at != std::string::npos; at = text.find(password, at + 3))
        text.replace(at, password.size(), "***");
    return text;
}

}  // namespace

bool names_a_password(const std::string& conninfo) {
    // What the string would mean, whether or not libpq can read it: a
    // URI's user part with a colon ("postgresql://anna:secret@..."), or a
    // password keyword anywhere.
    bool uri = conninfo.rfind("postgresql://", 0) == 0 || conninfo.rfind("postgres://", 0) == 0;
    if (uri) {
        size_t from = conninfo.find("://") + 3;
        size_t end = conninfo.find_first_of("/?", from);
        std::string authority = conninfo.substr(from, end == std::string::npos ? end : end - from);
        size_t at = authority.rfind('@');
        if (at != std::string::npos && authority.substr(0, at).find(':') != std::string::npos)
            return true;
    }
    for (size_t at = conninfo.find("password"); at != std::string::npos;
         at = conninfo.find("password", at + 1)) {
        size_t next = conninfo.find_first_not_of(" \t", at + 8);
        if (next != std::string::npos && conninfo[next] == '=') return true;
    }
    std::string why;
    return load_libpq(why) && !password_of(conninfo).empty();
}

bool setting_understood(const std::string& conninfo) {
    std::string why;
    return load_libpq(why) && understood(conninfo);
}

std::shared_ptr<Connection> Connection::open(const std::string& conninfo, FileStatus& status,
                                             bool reads_only) {
    std::string why;
    if (!load_libpq(why)) {
        status = FileStatus::io_error(why);
        return nullptr;
    }
    // A string the client library cannot read is never handed to it to
    // connect with: its error quotes the string, password and all.
    if (!understood(conninfo)) {
        status = FileStatus::io_error(
            "the database setting (ORVANTIC_DATABASE or the command line) cannot be read as a "
            "connection string; it is not shown, since it may hold a password");
        return nullptr;
    }
    std::shared_ptr<Connection> c(new Connection());
    c->describe_ = where_of(conninfo);
    c->formation_ = names_several_hosts(conninfo);
    c->conn_ = connect(conninfo, c->formation_, reads_only);
    if (!c->conn_ || pq().PQstatus(c->conn_) != CONNECTION_OK) {
        std::string why = c->conn_ ? pq().PQerrorMessage(c->conn_) : "out of memory";
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
        status = FileStatus::io_error(
            without_password(c->describe_ + " cannot be reached: " + why, password_of(conninfo)));
        return nullptr;
    }
    // The server's notices (a table that did not exist yet) are not the
    // operator's business.
    pq().PQsetNoticeProcessor(
        c->conn_, [](void*, const char*) {}, nullptr);
    Result r(pq().PQexec(c->conn_, "SHOW search_path"));
    if (pq().PQresultStatus(r.get()) != PGRES_TUPLES_OK || r.rows() != 1) {
        status = c->fail(r.get(), "search_path");
        return nullptr;
    }
    c->schema_ = first_schema(std::string(r.value(0, 0)), pq().PQuser(c->conn_));
    c->schema_quoted_ = quote_identifier(c->conn_, c->schema_);
    c->login_ = pq().PQuser(c->conn_);
    c->describe_node();
    c->settle_session();
    status = FileStatus::ok();
    return c;
}

void Connection::settle_session() {
    // Statements never wait for ever on a lock another workstation holds.
    // The server's compiling of large queries (JIT) costs a key look-up of
    // many ranges far more than it could ever save.
    pq().PQclear(pq().PQexec(conn_, "SET lock_timeout = '30s'; SET jit = off"));
}

Connection::~Connection() {
    if (conn_) pq().PQfinish(conn_);
}

std::string Connection::table(std::string_view name) const {
    return schema_quoted_ + "." + quote_identifier(conn_, name);
}

std::string Connection::literal(std::string_view text) const {
    char* q = pq().PQescapeLiteral(conn_, text.data(), text.size());
    if (!q) return "''";
    std::string out(q);
    pq().PQfreemem(q);
    return out;
}

std::string Connection::quote(std::string_view name) const {
    return quote_identifier(conn_, name);
}

std::string Connection::sequence_of(std::string_view table_name, std::string_view column) {
    Result r;
    std::string t = table(table_name);
    if (!exec("SELECT pg_get_serial_sequence($1, $2)", {t, column}, r, "find sequence").success() ||
        r.rows() != 1)
        return "\"\"";
    return std::string(r.value(0, 0));  // already quoted and qualified
}

FileStatus Connection::fail(PGresult* r, std::string_view what) {
    std::string msg = r ? pq().PQresultErrorMessage(r) : pq().PQerrorMessage(conn_);
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    if (msg.empty()) msg = pq().PQerrorMessage(conn_);
    // The library's messages run over lines and indent with tabs; a report
    // on the screen shows them as one line.
    std::string one_line;
    for (char ch : msg) {
        bool blank = ch == '\n' || ch == '\t' || ch == '\r' || ch == ' ';
        if (!blank)
            one_line += ch;
        else if (!one_line.empty() && one_line.back() != ' ')
            one_line += ' ';
    }
    while (!one_line.empty() && one_line.back() == ' ') one_line.pop_back();
    msg = std::move(one_line);
    const char* state = r ? pq().PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    std::string reason = describe_ + ": " + std::string(what) + ": " + msg;
    if (depth_ > 0) aborted_ = true;
    lost_ = pq().PQstatus(conn_) != CONNECTION_OK;
    if (lost_) {
        reconnect();
        return FileStatus::io_error(reason + " (connection lost)");
    }
    if (state && std::strncmp(state, "42P01", 5) == 0) return FileStatus::missing(reason);
    if (state && std::strncmp(state, "23505", 5) == 0) return FileStatus::duplicate_key(reason);
    // A lock not had in time (lock_timeout, NOWAIT): given up, as a file
    // lock held past its wait is.
    if (state && std::strncmp(state, "55P03", 5) == 0) return FileStatus::locked(reason);
    if (state && std::strncmp(state, "42501", 5) == 0) return FileStatus::no_permission(reason);
    if (state && std::strncmp(state, "53100", 5) == 0)
        return FileStatus::io_error(describe_ + ": disk full");
    return FileStatus::io_error(reason);
}

FileStatus Connection::end_open_copy() {
    if (!copy_end_it_) return copy_open_ ? close_copy() : FileStatus::ok();
    auto end_it = std::move(copy_end_it_);
    copy_end_it_ = nullptr;
    return end_it();
}

FileStatus Connection::send(const std::string& sql, std::string_view what) {
    if (unit_lost_) return unit_gone(what);
    FileStatus st = take_sent_answer();
    if (!st.success()) return st;
    if (copy_open_) {
        st = end_open_copy();
        if (!st.success()) return st;
    }
    if (!pq().PQsendQueryParams(conn_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1))
        return fail(nullptr, what);
    sent_waiting_ = true;
    sent_what_ = std::string(what);
    sent_status_ = FileStatus::ok();
    sent_affected_ = 0;
    return FileStatus::ok();
}

FileStatus Connection::take_sent_answer() {
    if (!sent_waiting_) return FileStatus::ok();
    sent_waiting_ = false;
    if (!answer_arrives()) return sent_status_ = give_up(sent_what_);
    FileStatus st = FileStatus::ok();
    while (PGresult* r = pq().PQgetResult(conn_)) {
        Result answer(r);
        ExecStatusType s = pq().PQresultStatus(r);
        if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK)
            sent_affected_ = answer.affected();
        else if (st.success())
            st = fail(r, sent_what_);
    }
    sent_status_ = st;
    return st;
}

FileStatus Connection::answer_of_sent(long& affected) {
    untested(take_sent_answer());  // kept in sent_status_, returned below
    affected = sent_affected_;
    return sent_status_;
}

FileStatus Connection::exec(const std::string& sql, const std::vector<std::string_view>& params,
                            Result& result, std::string_view what) {
    if (unit_lost_) return unit_gone(what);
    FileStatus answered = take_sent_answer();
    if (!answered.success()) return answered;
    if (copy_open_) {
        FileStatus ended = end_open_copy();
        if (!ended.success()) return ended;
    }
    // Outside a unit a statement lost on its way goes once more on the
    // connection made anew, when sending it twice does no harm.
    for (bool again = depth_ == 0 && can_be_sent_again(sql);; again = false) {
        reconnect_if_lost();
        bool answered = true;
        result = Result(run(sql, params, answered));
        if (!answered) return give_up(what);
        ExecStatusType s = pq().PQresultStatus(result.get());
        if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK) return FileStatus::ok();
        FileStatus failed = fail(result.get(), what);
        if (!again || !lost_ || pq().PQstatus(conn_) != CONNECTION_OK) return failed;
    }
}

namespace {
void put_int(std::string& out, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
}  // namespace

FileStatus Connection::copy_rows(
    const std::string& target,
    const std::vector<std::pair<std::string_view, std::string_view>>& rows, std::string_view what,
    bool second_only) {
    if (unit_lost_) return unit_gone(what);
    FileStatus answered = take_sent_answer();
    if (answered.success() && copy_open_) answered = end_open_copy();
    if (!answered.success()) return answered;
    bool started = true;
    Result start(run("COPY " + target + " FROM STDIN (FORMAT binary)", {}, started));
    if (!started) return give_up(what);
    if (pq().PQresultStatus(start.get()) != PGRES_COPY_IN) return fail(start.get(), what);
    std::string buf("PGCOPY\n\xff\r\n\0", 11);
    put_int(buf, 0, 4);  // flags
    put_int(buf, 0, 4);  // header extension
    bool sent = true;
    for (size_t i = 0; sent && i < rows.size(); ++i) {
        put_int(buf, second_only ? 1 : 2, 2);
        if (!second_only) {
            put_int(buf, static_cast<uint32_t>(rows[i].first.size()), 4);
            buf += rows[i].first;
        }
        put_int(buf, static_cast<uint32_t>(rows[i].second.size()), 4);
        buf += rows[i].second;
        if (buf.size() >= (1u << 20)) {
            sent = put_copy_data(buf);
            buf.clear();
        }
    }
    put_int(buf, 0xffff, 2);  // the end of the rows
    if (sent) sent = put_copy_data(buf);
    if (!copy_stalled_) put_copy_end(sent ? nullptr : "the rows could not be sent");
    if (copy_stalled_) {
        copy_stalled_ = false;
        return give_up(what);
    }
    if (!answer_arrives()) return give_up(what);
    FileStatus st = FileStatus::ok();
    while (PGresult* r = pq().PQgetResult(conn_)) {
        Result done(r);
        if (pq().PQresultStatus(r) != PGRES_COMMAND_OK && st.success()) st = fail(r, what);
    }
    return st;
}

FileStatus Connection::copy_rows_or_undo(
    const std::string& target,
    const std::vector<std::pair<std::string_view, std::string_view>>& rows, std::string_view what) {
    bool aborted_before = aborted_;
    FileStatus st = exec("SAVEPOINT orv_copy", what);
    if (!st.success()) return st;
    st = copy_rows(target, rows, what);
    if (st.success()) return exec("RELEASE SAVEPOINT orv_copy", what);
    if (!st.is_duplicate_key()) return st;
    FileStatus undone = exec("ROLLBACK TO SAVEPOINT orv_copy", what);
    if (!undone.success()) return undone;
    aborted_ = aborted_before;
    return st;
}

namespace {
uint32_t get_int(const char* at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(at[i]);
    return v;
}

// Whole rows cut from the bytes of a binary COPY out. The server sends a row
// a message (the header rides with the first), but nothing here counts on
// it: a row split across messages waits for the rest.
class CopyOutRows {
  public:
    // The rows now whole, each handed on; false once each refused one or
    // the bytes are not a binary COPY's.
    bool take(std::string_view bytes,
              const std::function<bool(const std::vector<std::string_view>&)>& each) {
        held_.append(bytes);
        size_t at = 0;
        bool go_on = true;
        if (!header_read_) {
            constexpr size_t kHeader = 19;  // signature 11, flags 4, extension length 4
            if (held_.size() < kHeader) return true;
            if (held_.compare(0, 11, std::string("PGCOPY\n\xff\r\n\0", 11)) != 0) {
                malformed_ = true;
                return false;
            }
            at = kHeader + get_int(held_.data() + 15, 4);
            if (held_.size() < at) return true;
            header_read_ = true;
        }
        while (go_on && !ended_ && held_.size() - at >= 2) {
            auto count = static_cast<int16_t>(get_int(held_.data() + at, 2));
            if (count < 0) {
                ended_ = true;
                at += 2;
                break;
            }
            size_t next = at + 2;
            fields_.clear();
            bool whole = true;
            for (int i = 0; whole && i < count; ++i) {
                if (held_.size() - next < 4) {
                    whole = false;
                    break;
                }
                auto length = static_cast<int32_t>(get_int(held_.data() + next, 4));
                next += 4;
                size_t size = length < 0 ? 0 : static_cast<size_t>(length);
                if (held_.size() - next < size) {
                    whole = false;
                    break;
                }
                fields_.emplace_back(held_.data() + next, size);
                next += size;
            }
            if (!whole) break;
            go_on = each(fields_);
            at = next;
        }
        held_.erase(0, at);
        return go_on;
    }
    bool malformed() const { return malformed_; }

  private:
    std::string held_;
    std::vector<std::string_view> fields_;
    bool header_read_ = false;
    bool ended_ = false;
    bool malformed_ = false;
};
}  // namespace

FileStatus Connection::copy_out(
    const std::string& query, std::string_view what,
    const std::function<bool(const std::vector<std::string_view>&)>& each) {
    if (unit_lost_) return unit_gone(what);
    FileStatus answered = take_sent_answer();
    if (answered.success() && copy_open_) answered = end_open_copy();
    if (!answered.success()) return answered;
    bool started = true;
    Result start(run("COPY (" + query + ") TO STDOUT (FORMAT binary)", {}, started));
    if (!started) return give_up(what);
    if (pq().PQresultStatus(start.get()) != PGRES_COPY_OUT) return fail(start.get(), what);
    CopyOutRows rows;
    bool taking = true;
    char* message = nullptr;
    int size;
    // Each piece of the rows is waited for within the answer's bound, as
    // any answer is: a server that stops sending is given up, not waited on.
    auto waiting_since = std::chrono::steady_clock::now();
    while ((size = pq().PQgetCopyData(conn_, &message, 1)) != -1) {
        if (size == -2) break;
        if (size == 0) {
            if (std::chrono::steady_clock::now() - waiting_since >= answer_bound_)
                return give_up(what);
            pollfd p{pq().PQsocket(conn_), POLLIN, 0};
            ::poll(&p, 1, 200);
            if (!pq().PQconsumeInput(conn_)) break;
            continue;
        }
        waiting_since = std::chrono::steady_clock::now();
        if (taking) taking = rows.take(std::string_view(message, static_cast<size_t>(size)), each);
        pq().PQfreemem(message);
    }
    FileStatus st = FileStatus::ok();
    while (PGresult* r = pq().PQgetResult(conn_)) {
        Result done(r);
        if (pq().PQresultStatus(r) != PGRES_COMMAND_OK && st.success()) st = fail(r, what);
    }
    if (st.success() && size == -2) st = fail(nullptr, what);
    if (st.success() && rows.malformed())
        st = FileStatus::io_error(describe_ + ": " + std::string(what) +
                                  ": the server's rows were not a binary COPY");
    return st;
}

FileStatus Connection::open_copy(const std::string& target, std::string_view what,
                                 std::function<FileStatus()> end_it, bool fails_the_unit) {
    if (unit_lost_) return unit_gone(what);
    copy_aborted_before_ = aborted_;
    copy_savepoint_ = !fails_the_unit;
    if (copy_savepoint_) {
        FileStatus st = exec("SAVEPOINT orv_copy", what);
        if (!st.success()) return st;
    }
    bool answered = true;
    Result start(run("COPY " + target + " FROM STDIN (FORMAT binary)", {}, answered));
    if (!answered) return give_up(what);
    if (pq().PQresultStatus(start.get()) != PGRES_COPY_IN) return fail(start.get(), what);
    copy_open_ = true;
    copy_sent_ = true;
    copy_what_ = std::string(what);
    copy_end_it_ = std::move(end_it);
    copy_buffer_.assign("PGCOPY\n\xff\r\n\0", 11);
    put_int(copy_buffer_, 0, 4);  // flags
    put_int(copy_buffer_, 0, 4);  // header extension
    return FileStatus::ok();
}

bool Connection::send_copy_buffer() {
    if (copy_sent_ && !copy_buffer_.empty()) copy_sent_ = put_copy_data(copy_buffer_);
    copy_buffer_.clear();
    return copy_sent_;
}

void Connection::put_copy_row(std::string_view key, std::string_view record) {
    put_int(copy_buffer_, 2, 2);
    put_int(copy_buffer_, static_cast<uint32_t>(key.size()), 4);
    copy_buffer_ += key;
    put_int(copy_buffer_, static_cast<uint32_t>(record.size()), 4);
    copy_buffer_ += record;
    // Handed on in pieces the server can start on at once.
    if (copy_buffer_.size() >= (64u << 10)) send_copy_buffer();
}

FileStatus Connection::close_copy() {
    if (!copy_open_) return FileStatus::ok();
    copy_end_it_ = nullptr;
    copy_open_ = false;
    put_int(copy_buffer_, 0xffff, 2);  // the end of the rows
    bool sent = send_copy_buffer();
    if (!copy_stalled_) put_copy_end(sent ? nullptr : "the rows could not be sent");
    if (copy_stalled_) {
        copy_stalled_ = false;
        return give_up(copy_what_);
    }
    if (!answer_arrives()) return give_up(copy_what_);
    FileStatus st = FileStatus::ok();
    while (PGresult* r = pq().PQgetResult(conn_)) {
        Result done(r);
        if (pq().PQresultStatus(r) != PGRES_COMMAND_OK && st.success()) st = fail(r, copy_what_);
    }
    if (!copy_savepoint_) return st;
    if (st.success()) return exec("RELEASE SAVEPOINT orv_copy", copy_what_);
    if (!st.is_duplicate_key()) return st;
    FileStatus undone = exec("ROLLBACK TO SAVEPOINT orv_copy", copy_what_);
    if (!undone.success()) return undone;
    aborted_ = copy_aborted_before_;
    return st;
}

void Connection::abandon_copy() {
    if (!copy_open_) return;
    copy_end_it_ = nullptr;
    copy_open_ = false;
    copy_buffer_.clear();
    // Rows that never reached the table: the unit must not commit.
    if (depth_ > 0) aborted_ = true;
    bool ended = !copy_stalled_ && put_copy_end("abandoned") && answer_arrives();
    copy_stalled_ = false;
    if (!ended) {
        // A server that takes nothing more: the connection goes, the unit
        // with it.
        lost_ = true;
        reconnect();
        return;
    }
    while (PGresult* r = pq().PQgetResult(conn_)) pq().PQclear(r);
}

FileStatus Connection::begin(bool one_snapshot) {
    if (depth_++ > 0) return FileStatus::ok();
    aborted_ = false;
    depth_ = 0;
    reconnect_if_lost();
    const char* sql = one_snapshot ? "BEGIN ISOLATION LEVEL REPEATABLE READ" : "BEGIN";
    depth_ = 1;
    FileStatus st = exec(sql, "begin");
    // A BEGIN lost on its way started nothing: it goes once more on the
    // connection made anew.
    if (!st.success() && lost_ && pq().PQstatus(conn_) == CONNECTION_OK) {
        depth_ = 1;
        aborted_ = false;
        unit_lost_ = false;
        st = exec(sql, "begin");
    }
    if (!st.success()) {
        depth_ = 0;
        unit_lost_ = false;
    }
    return st;
}

FileStatus Connection::commit() {
    if (depth_ == 0) return FileStatus::ok();
    if (--depth_ > 0) return FileStatus::ok();
    if (unit_lost_) {
        unit_lost_ = false;
        aborted_ = false;
        return unit_gone("commit");
    }
    FileStatus ended = copy_open_ ? end_open_copy() : FileStatus::ok();
    if (ended.success()) ended = take_sent_answer();
    // A ROLLBACK that fails has lost the connection, whose end the server
    // takes for the same undoing.
    if (!ended.success()) {
        untested(exec("ROLLBACK", "rollback"));
        aborted_ = false;
        return ended;
    }
    if (aborted_) {
        untested(exec("ROLLBACK", "rollback"));
        aborted_ = false;
        return FileStatus::io_error(describe_ + ": the unit of work failed and was undone");
    }
    return send_commit();
}

// COMMIT sent, then its answer read, with the fault tests' hook (when one
// is set) told before it goes and once it has gone; a hook that drops the
// answer leaves the connection as a drop on the network would:
// reconnected, the unit's fate unknown to it.
FileStatus Connection::send_commit() {
    int pid = pq().PQbackendPID(conn_);
    if (commit_hook_) commit_hook_(CommitInstant::BeforeSending, pid);
    if (!pq().PQsendQuery(conn_, "COMMIT")) return fail(nullptr, "commit");
    if (commit_hook_ && commit_hook_(CommitInstant::Sent, pid)) return lose_connection("commit");
    if (!answer_arrives()) return give_up("commit");
    // Every result read first, so that a server process that ended is seen
    // as the connection lost it is.
    Result failed;
    bool answered = false;
    while (PGresult* r = pq().PQgetResult(conn_)) {
        Result done(r);
        answered = true;
        if (pq().PQresultStatus(r) != PGRES_COMMAND_OK && !failed.get()) failed = done;
    }
    if (failed.get() || !answered || pq().PQstatus(conn_) != CONNECTION_OK)
        return fail(failed.get(), "commit");
    return FileStatus::ok();
}

FileStatus Connection::lose_connection(std::string_view what) {
    reconnect();
    return FileStatus::io_error(describe_ + ": " + std::string(what) +
                                ": the server's answer never came (connection lost)");
}

void Connection::rollback() {
    abandon_copy();
    if (depth_ == 0) return;
    depth_ = 0;
    aborted_ = false;
    // Nothing to undo on a connection made anew: the server undid it.
    if (std::exchange(unit_lost_, false)) return;
    // One that fails has lost the connection: the server undoes the unit.
    untested(exec("ROLLBACK", "rollback"));
}

FileStatus Connection::ensure_schema() {
    return exec("CREATE SCHEMA IF NOT EXISTS " + schema_quoted_, "create schema");
}

}  // namespace orv::pg
