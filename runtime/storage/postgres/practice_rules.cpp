// The practice's rules on a shared server (see practice_rules.h): the
// owner's functions and triggers, the queue's constraint, and the roles'
// exact rights. Every name in a statement is quoted by libpq; the bodies of
// the owner's functions name the schema as a literal and quote what they
// build with format(%I), and the functions that run with the owner's rights
// see nothing but pg_catalog on their search path.
#include "runtime/storage/postgres/practice_rules.h"

#include <algorithm>
#include <map>
#include <set>

#include "runtime/storage/file_names.h"

namespace orv::pg {
namespace {

const std::string_view kYes("\x01", 1);

// A privilege on a table, on some of its columns or on all of it.
struct Grant {
    std::string privilege;
    std::vector<std::string> columns;  // empty: the whole table
};
struct TableGrants {
    std::vector<Grant> front_desk, posting;
};

bool is_history(const std::string& table) {
    return table.size() == 12 && table.rfind("HISTRY", 0) == 0 && table.compare(8, 4, ".DAT") == 0;
}

// What each role's programs use, table by table: the front desk's
// walkouts, history display, day sheet and reprints; the posting role's
// run, day sheet and reprints. Nothing else is granted.
TableGrants grants_of(const std::string& table) {
    const std::vector<Grant> read = {{"SELECT", {}}};
    const std::vector<Grant> keep_copies = {{"SELECT", {}},
                                            {"INSERT", {"name", "program", "chart", "document"}}};
    if (table == "orv_files" || table == "orv_roles") return {read, read};
    if (table == "orv_notes") return {{}, {{"SELECT", {}}, {"INSERT", {}}, {"UPDATE", {"value"}}}};
    if (table == "orv_printed") return {keep_copies, keep_copies};
    if (table == "orv_journal") return {{}, {{"SELECT", {}}, {"INSERT", {"block"}}}};
    // The posting runs' lock: the table holds no rows.
    if (table == "orv_posting") return {{}, {{"UPDATE", {}}}};
    if (table == kQueueName)
        return {{{"SELECT", {}}, {"INSERT", {"record"}}}, {{"SELECT", {}}, {"DELETE", {}}}};
    if (is_history(table)) return {read, {{"SELECT", {}}, {"INSERT", {}}}};
    // Billing the month is the office's, on the posting role that closes the
    // day: it records the statements and reads the names, addresses,
    // procedures and heading they carry. The front desk may only look.
    if (table == "STATMENT.DAT") return {read, {{"SELECT", {}}, {"INSERT", {}}}};
    if (table.size() > 4 && table.compare(table.size() - 4, 4, ".DAT") == 0) return {read, read};
    return {};
}

std::string grant_clause(const std::vector<Grant>& grants) {
    std::string out;
    for (const Grant& g : grants) {
        if (!out.empty()) out += ", ";
        out += g.privilege;
        if (g.columns.empty()) continue;
        out += " (";
        for (size_t i = 0; i < g.columns.size(); ++i) out += (i ? ", " : "") + g.columns[i];
        out += ")";
    }
    return out;
}

// The functions the posting role may call, with their arguments.
const char* const kPostingFunctions[] = {"orv_new_history(text)", "orv_requeue(bigint, bytea)"};

const char* const kCatalogTables[] = {"orv_files",   "orv_notes",   "orv_roles",
                                      "orv_printed", "orv_journal", "orv_posting"};

// A queue row is a record of the queue's layout (kQueueRecordLength): account and date digits,
// then either the blanks of the empty-queue record or a transaction's type,
// patient and signed amount in digits. escape-encoding turns any byte that
// is not printable into a backslash sequence, which no digit pattern takes.
std::string queue_record_check() {
    std::string blanks = "'\\x";
    for (int i = 0; i < 21; ++i) blanks += "20";
    blanks += "'::bytea";
    return "CHECK (octet_length(record) = " + std::to_string(kQueueRecordLength) +
           " AND encode(substring(record FROM 1 FOR 12), "
           "'escape') ~ '^[0-9]{12}$' AND (substring(record FROM 13 FOR 21) = " +
           blanks +
           " OR (encode(substring(record FROM 13 FOR 7), 'escape') ~ '^[0-9]{7}$' AND "
           "encode(substring(record FROM 25 FOR 8), 'escape') ~ '^[0-9]{7}[0-9p-y]$')))";
}

class Rules {
  public:
    Rules(Connection& c, const Standing& s)
        : c_(c), s_(s), schema_(c.schema()), literal_(c.literal(c.schema_name())) {}

    FileStatus run(const std::string& sql) { return c_.exec(sql, "apply the practice's rules"); }

    std::string table(const std::string& name) const { return c_.table(name); }
    std::string function(const std::string& name) const { return schema_ + "." + name; }

    FileStatus catalog_tables() {
        FileStatus st = run("CREATE TABLE IF NOT EXISTS " + table("orv_files") +
                            "(name text PRIMARY KEY, organisation text NOT NULL, "
                            "record_length integer NOT NULL, key_offset integer NOT NULL, "
                            "key_length integer NOT NULL)");
        bool notes = false;
        if (st.success()) st = exists(table("orv_notes"), notes);
        if (st.success() && !notes) {
            st = run("CREATE TABLE " + table("orv_notes") +
                     "(file text NOT NULL, name text NOT NULL, value text NOT NULL, "
                     "PRIMARY KEY (file, name))");
            // A seal's notes are megabytes of hexadecimal digests:
            // compressing them gains little and cost a large run a tenth of
            // its time.
            if (st.success())
                st = run("ALTER TABLE " + table("orv_notes") +
                         " ALTER COLUMN value SET STORAGE EXTERNAL");
        }
        if (st.success())
            st = run("CREATE TABLE IF NOT EXISTS " + table("orv_roles") +
                     "(work text PRIMARY KEY CHECK (work IN ('front desk', 'posting')), "
                     "role text NOT NULL)");
        if (st.success())
            st = run("CREATE TABLE IF NOT EXISTS " + table("orv_printed") +
                     "(n bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
                     "name text NOT NULL UNIQUE, kept_at text NOT NULL, kept_by text, "
                     "program text NOT NULL, chart text NOT NULL, sha256 text NOT NULL, "
                     "document bytea NOT NULL)");
        if (st.success())
            st = run("CREATE TABLE IF NOT EXISTS " + table("orv_journal") +
                     "(n bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, block text NOT NULL)");
        if (st.success()) st = run("CREATE TABLE IF NOT EXISTS " + table("orv_posting") + "()");
        return st;
    }

    FileStatus functions() {
        // Refuses what a table that is only ever added to must not take.
        FileStatus st = run("CREATE OR REPLACE FUNCTION " + function("orv_insert_only") +
                            "() RETURNS trigger LANGUAGE plpgsql AS $orv$BEGIN RAISE EXCEPTION "
                            "'% is only ever added to: its rows are never changed or removed', "
                            "TG_TABLE_NAME USING ERRCODE = 'insufficient_privilege'; END$orv$");
        // orv_notes: a file's notes (its seals) are changed or removed by
        // the owner alone; the posting run may only move seal_last on.
        if (st.success())
            st = run("CREATE OR REPLACE FUNCTION " + function("orv_notes_guard") +
                     "() RETURNS trigger LANGUAGE plpgsql AS $orv$BEGIN "
                     "IF pg_catalog.pg_has_role(current_user, (SELECT nspowner FROM "
                     "pg_catalog.pg_namespace WHERE nspname = TG_TABLE_SCHEMA), 'MEMBER') THEN "
                     "IF TG_OP = 'DELETE' THEN RETURN OLD; END IF; RETURN NEW; END IF; "
                     "IF TG_OP = 'UPDATE' AND OLD.name = 'seal_last' AND NEW.name = OLD.name "
                     "AND NEW.file = OLD.file AND OLD.value ~ '^[0-9]{1,9}$' AND NEW.value ~ "
                     "'^[0-9]{1,9}$' AND NEW.value::integer > OLD.value::integer THEN "
                     "RETURN NEW; END IF; "
                     "RAISE EXCEPTION 'orv_notes: % of % is never changed or removed by %', "
                     "OLD.name, OLD.file, current_user USING ERRCODE = "
                     "'insufficient_privilege'; END$orv$");
        // orv_printed: the time, the login and the digest are the
        // server's; the name must be a kept copy's and name that digest.
        if (st.success())
            st = run("CREATE OR REPLACE FUNCTION " + function("orv_printed_kept") +
                     "() RETURNS trigger LANGUAGE plpgsql AS $orv$DECLARE parts text[]; BEGIN "
                     "parts := regexp_match(NEW.name, "
                     "'^[0-9]{8}-[0-9]{8}-([A-Za-z0-9]{1,16})-([0-9]{6})-([0-9a-f]{64})\\.PRN$'); "
                     "IF parts IS NULL THEN RAISE EXCEPTION 'orv_printed: % is not a kept copy''s "
                     "name (YYYYMMDD-HHMMSShh-PROGRAM-CHART-SHA256.PRN)', NEW.name USING ERRCODE = "
                     "'check_violation'; END IF; "
                     "NEW.sha256 := encode(sha256(NEW.document), 'hex'); "
                     "IF parts[3] <> NEW.sha256 THEN RAISE EXCEPTION 'orv_printed: % does not name "
                     "the SHA-256 of its document', NEW.name USING ERRCODE = 'check_violation'; "
                     "END IF; "
                     "NEW.program := parts[1]; NEW.chart := parts[2]; "
                     "NEW.kept_at := to_char(statement_timestamp(), 'YYYY-MM-DD HH24:MI:SS TZ'); "
                     "NEW.kept_by := session_user; RETURN NEW; END$orv$");
        if (st.success()) st = new_history_function();
        if (st.success()) st = requeue_function();
        for (const char* f : kPostingFunctions)
            if (st.success()) st = run("REVOKE ALL ON FUNCTION " + function(f) + " FROM PUBLIC");
        return st;
    }

    // A year's first posting makes its history file through this function:
    // the table is the owner's, guarded and granted as the owner's own are.
    FileStatus new_history_function() {
        TableGrants g = grants_of("HISTRY00.DAT");
        std::string body =
            "DECLARE s text := " + literal_ +
            "; t text; r record; BEGIN "
            "IF file IS NULL OR file !~ '^HISTRY[0-9]{2}\\.DAT$' THEN RAISE EXCEPTION '% is "
            "not a history file''s name', file USING ERRCODE = 'insufficient_privilege'; END IF; "
            "t := format('%I.%I', s, file); "
            "IF to_regclass(t) IS NOT NULL THEN RAISE EXCEPTION '% exists already', file "
            "USING ERRCODE = 'duplicate_table'; END IF; "
            "EXECUTE format('CREATE TABLE %s (key bytea PRIMARY KEY, record bytea NOT NULL)', "
            "t); "
            "EXECUTE format('CREATE TRIGGER orv_insert_only BEFORE UPDATE OR DELETE OR TRUNCATE "
            "ON %s FOR EACH STATEMENT EXECUTE FUNCTION %I.orv_insert_only()', t, s); "
            "EXECUTE format('INSERT INTO %I.orv_files(name, organisation, record_length, "
            "key_offset, key_length) VALUES ($1, ''indexed'', 60, 0, 15) ON CONFLICT (name) DO "
            "UPDATE SET organisation = EXCLUDED.organisation, record_length = "
            "EXCLUDED.record_length, key_offset = EXCLUDED.key_offset, key_length = "
            "EXCLUDED.key_length', s) USING file; "
            "FOR r IN EXECUTE format('SELECT work, role FROM %I.orv_roles', s) LOOP "
            "EXECUTE format('GRANT %s ON %s TO %I', CASE r.work WHEN 'posting' THEN '" +
            grant_clause(g.posting) + "' ELSE '" + grant_clause(g.front_desk) +
            "' END, t, r.role); END LOOP; END";
        return run("CREATE OR REPLACE FUNCTION " + function("orv_new_history") +
                   "(file text) RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path "
                   "= pg_catalog, pg_temp AS $orv$" +
                   body + "$orv$");
    }

    // The posting run puts its queue's head (the empty-queue record and the
    // records it kept back) back under numbers it took, ahead of walkouts
    // queued meanwhile; a number the queue never gave out is refused, so no
    // row can stand ahead of the queue's counter.
    FileStatus requeue_function() {
        std::string body =
            "DECLARE s text := " + literal_ +
            "; q text; last bigint; called boolean; BEGIN "
            "q := format('%I.%I', s, 'ARTRANS.DAT'); "
            "IF n IS NULL THEN EXECUTE format('INSERT INTO %s(record) VALUES ($1)', q) USING "
            "record; RETURN; END IF; "
            "EXECUTE format('SELECT last_value, is_called FROM %s', pg_get_serial_sequence(q, "
            "'n')) INTO last, called; "
            "IF NOT called OR n > last THEN RAISE EXCEPTION 'ARTRANS.DAT: number % was never "
            "given to a queued record', n USING ERRCODE = 'insufficient_privilege'; END IF; "
            "EXECUTE format('INSERT INTO %s(n, record) OVERRIDING SYSTEM VALUE VALUES ($1, $2)', "
            "q) USING n, record; END";
        return run("CREATE OR REPLACE FUNCTION " + function("orv_requeue") +
                   "(n bigint, record bytea) RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET "
                   "search_path = pg_catalog, pg_temp AS $orv$" +
                   body + "$orv$");
    }

    FileStatus trigger(const std::string& name, const std::string& on, const std::string& when,
                       const std::string& each, const std::string& fn) {
        return run("CREATE OR REPLACE TRIGGER " + name + " " + when + " ON " + table(on) +
                   " FOR EACH " + each + " EXECUTE FUNCTION " + function(fn) + "()");
    }

    FileStatus insert_only(const std::string& on) {
        return trigger("orv_insert_only", on, "BEFORE UPDATE OR DELETE OR TRUNCATE", "STATEMENT",
                       "orv_insert_only");
    }

    // An identity column that took numbers a client gave takes none now.
    FileStatus numbers_always(const std::string& name) {
        Result r;
        FileStatus st = c_.exec(
            "SELECT attidentity::text FROM pg_attribute WHERE attrelid = to_regclass($1) "
            "AND attname = 'n' AND NOT attisdropped",
            {table(name)}, r, "apply the practice's rules");
        if (!st.success() || r.rows() != 1 || r.value(0, 0) != std::string_view("d")) return st;
        return run("ALTER TABLE " + table(name) + " ALTER COLUMN n SET GENERATED ALWAYS");
    }

    FileStatus queue_constraint() {
        Result r;
        FileStatus st = c_.exec(
            "SELECT EXISTS (SELECT 1 FROM pg_constraint WHERE conrelid = to_regclass($1) AND "
            "conname = 'orv_queue_record'), EXISTS (SELECT 1 FROM pg_attribute WHERE attrelid = "
            "to_regclass($1) AND attname = 'record' AND NOT attisdropped)",
            {table(kQueueName)}, r, "apply the practice's rules");
        if (!st.success() || r.rows() != 1 || r.value(0, 0) == kYes || r.value(0, 1) != kYes)
            return st;
        // Rows queued before are left to the posting run to report, as
        // before: the constraint holds for every row added from now on.
        return run("ALTER TABLE " + table(kQueueName) + " ADD CONSTRAINT orv_queue_record " +
                   queue_record_check() + " NOT VALID");
    }

    // The rules of one table the owner holds.
    FileStatus rule_table(const std::string& name) {
        FileStatus st = FileStatus::ok();
        if (name == "orv_printed") {
            st = run("ALTER TABLE " + table(name) + " ADD COLUMN IF NOT EXISTS kept_by text");
            if (st.success()) st = numbers_always(name);
            if (st.success()) st = insert_only(name);
            if (st.success())
                st = trigger("orv_printed_kept", name, "BEFORE INSERT", "ROW", "orv_printed_kept");
        } else if (name == "orv_journal") {
            st = numbers_always(name);
            if (st.success()) st = insert_only(name);
        } else if (name == "orv_notes") {
            st = trigger("orv_notes_guard", name, "BEFORE UPDATE OR DELETE", "ROW",
                         "orv_notes_guard");
        } else if (is_history(name)) {
            st = insert_only(name);
        } else if (name == kQueueName) {
            st = numbers_always(name);
            if (st.success()) st = queue_constraint();
        } else if (name == "STATIC.DAT") {
            st = numbers_always(name);
        }
        return st;
    }

    // The practice's tables, each made the schema owner's where the login
    // may; what it may not is left in not_done with a superuser's statement.
    FileStatus owned_tables(std::vector<std::string>& owned, std::vector<std::string>& not_done) {
        Result r;
        FileStatus st = c_.exec(
            "SELECT c.relname::text, pg_get_userbyid(c.relowner)::text, c.relowner = "
            "n.nspowner, pg_has_role(current_user, c.relowner, 'MEMBER') FROM pg_class c JOIN "
            "pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = $1 AND c.relkind = 'r' "
            "ORDER BY c.relname COLLATE \"C\"",
            {c_.schema_name()}, r, "apply the practice's rules");
        for (int i = 0; st.success() && i < r.rows(); ++i) {
            std::string name(r.value(i, 0)), holder(r.value(i, 1));
            if (r.value(i, 2) != kYes) {
                if (r.value(i, 3) != kYes) {
                    not_done.push_back(name + " belongs to " + holder +
                                       ", not to the practice's "
                                       "owner " +
                                       s_.owner_role + "; as a superuser: ALTER TABLE " +
                                       table(name) + " OWNER TO " + c_.quote(s_.owner_role));
                    continue;
                }
                st = run("ALTER TABLE " + table(name) + " OWNER TO " + c_.quote(s_.owner_role));
            }
            owned.push_back(name);
        }
        return st;
    }

    // A practice made before the roles were recorded: its working roles
    // are the ones an earlier orvfile roles granted the queue to.
    FileStatus recorded_roles(std::string& front_desk, std::string& posting) {
        front_desk = s_.front_desk;
        posting = s_.posting;
        if (!front_desk.empty() && !posting.empty()) return FileStatus::ok();
        Result r;
        FileStatus st = c_.exec(
            "SELECT pg_get_userbyid(a.grantee)::text, bool_or(a.privilege_type = 'DELETE') FROM "
            "pg_class c CROSS JOIN LATERAL aclexplode(c.relacl) a WHERE c.oid = to_regclass($1) "
            "AND a.grantee <> c.relowner AND a.grantee <> 0 AND a.privilege_type IN "
            "('INSERT', 'DELETE') GROUP BY a.grantee",
            {table(kQueueName)}, r, "apply the practice's rules");
        if (!st.success()) return st;
        std::vector<std::string> desks, postings;
        for (int i = 0; i < r.rows(); ++i)
            (r.value(i, 1) == kYes ? postings : desks).emplace_back(r.value(i, 0));
        if (desks.size() != 1 || postings.size() != 1) return FileStatus::ok();
        front_desk = desks[0];
        posting = postings[0];
        return record_roles(front_desk, posting);
    }

    FileStatus record_roles(const std::string& front_desk, const std::string& posting) {
        Result r;
        FileStatus st = run("DELETE FROM " + table("orv_roles"));
        if (st.success())
            st = c_.exec("INSERT INTO " + table("orv_roles") +
                             "(work, role) VALUES ('front desk', $1), ('posting', $2)",
                         {front_desk, posting}, r, "record the practice's roles");
        return st;
    }

    // Every right the two roles hold on the practice taken, then exactly
    // theirs granted on each table the owner holds.
    FileStatus grant(const std::string& front_desk, const std::string& posting,
                     const std::vector<std::string>& tables) {
        std::string fd = c_.quote(front_desk), po = c_.quote(posting), both = fd + ", " + po;
        // Table by table, and only the owner's: a table another login owns
        // (made by an earlier version's posting run) refuses a REVOKE or a
        // GRANT from a login holding nothing on it; apply_rules names it.
        std::set<std::string> owned;
        FileStatus st = owners_tables(owned);
        if (!st.success()) return st;
        std::vector<std::string> sql = {
            "REVOKE ALL ON SCHEMA " + schema_ + " FROM " + both,
            "GRANT USAGE ON SCHEMA " + schema_ + " TO " + both,
        };
        for (const std::string& q : owned_sequences_)
            sql.push_back("REVOKE ALL ON SEQUENCE " + q + " FROM " + both);
        for (const std::string& t : tables) {
            if (!owned.count(t)) continue;
            sql.push_back("REVOKE ALL ON " + table(t) + " FROM " + both);
            TableGrants g = grants_of(t);
            if (!g.front_desk.empty())
                sql.push_back("GRANT " + grant_clause(g.front_desk) + " ON " + table(t) + " TO " +
                              fd);
            if (!g.posting.empty())
                sql.push_back("GRANT " + grant_clause(g.posting) + " ON " + table(t) + " TO " + po);
        }
        for (const char* f : kPostingFunctions) {
            sql.push_back("REVOKE ALL ON FUNCTION " + function(f) + " FROM " + both);
            sql.push_back("GRANT EXECUTE ON FUNCTION " + function(f) + " TO " + po);
        }
        for (size_t i = 0; st.success() && i < sql.size(); ++i) st = run(sql[i]);
        return st;
    }

    // The tables and sequences of the schema its owner holds.
    FileStatus owners_tables(std::set<std::string>& owned) {
        Result r;
        FileStatus st = c_.exec(
            "SELECT c.relname::text, c.relkind::text FROM pg_class c JOIN pg_namespace n ON n.oid "
            "= c.relnamespace WHERE n.nspname = $1 AND c.relkind IN ('r', 'S') AND c.relowner = "
            "n.nspowner",
            {c_.schema_name()}, r, "apply the practice's rules");
        owned_sequences_.clear();
        for (int i = 0; st.success() && i < r.rows(); ++i) {
            if (r.value(i, 1) == std::string_view("S"))
                owned_sequences_.push_back(table(std::string(r.value(i, 0))));
            else
                owned.emplace(r.value(i, 0));
        }
        return st;
    }

    FileStatus marker() {
        return run("CREATE OR REPLACE FUNCTION " + function("orv_rules") +
                   "() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT " +
                   std::to_string(kRulesVersion) + "'");
    }

    FileStatus exists(const std::string& qualified, bool& there) {
        Result r;
        FileStatus st =
            c_.exec("SELECT to_regclass($1) IS NOT NULL", {qualified}, r, "find " + qualified);
        there = st.success() && r.rows() == 1 && r.value(0, 0) == kYes;
        return st;
    }

    Connection& c_;
    const Standing& s_;
    std::string schema_, literal_;
    std::vector<std::string> owned_sequences_;
};

}  // namespace

FileStatus read_standing(Connection& c, Standing& s) {
    s = Standing();
    Result r;
    FileStatus st = c.exec(
        "SELECT n.oid IS NOT NULL, n.oid IS NOT NULL AND to_regclass($1) IS NOT NULL AND "
        "to_regclass($2) IS NOT NULL, CASE WHEN n.oid IS NULL THEN '' ELSE coalesce((SELECT "
        "p.prosrc FROM pg_proc p WHERE p.oid = to_regprocedure($3)), '') END, n.oid IS NULL OR "
        "pg_has_role(current_user, n.nspowner, 'MEMBER'), coalesce(pg_get_userbyid(n.nspowner)"
        "::text, current_user::text), session_user::text, CASE WHEN n.oid IS NOT NULL AND "
        "to_regclass($5::text) IS NOT NULL AND has_table_privilege($5::text, 'SELECT') THEN true "
        "ELSE "
        "false END FROM (SELECT 1) AS one LEFT JOIN pg_namespace n ON n.nspname = $4",
        {c.table("orv_files"), c.table("orv_notes"), c.schema() + ".orv_rules()", c.schema_name(),
         c.table("orv_roles")},
        r, "open the practice");
    if (!st.success() || r.rows() != 1) return st;
    s.schema_exists = r.value(0, 0) == kYes;
    s.catalog = r.value(0, 1) == kYes;
    std::string_view marker = r.value(0, 2);
    size_t digits = marker.find_last_not_of("0123456789");
    std::string_view version =
        digits == std::string_view::npos ? marker : marker.substr(digits + 1);
    s.rules = version.empty() ? 0 : std::stoi(std::string(version));
    s.owner = r.value(0, 3) == kYes;
    s.owner_role.assign(r.value(0, 4));
    s.login.assign(r.value(0, 5));
    if (r.value(0, 6) != kYes) return FileStatus::ok();
    Result roles;
    st = c.exec("SELECT work, role FROM " + c.table("orv_roles"), {}, roles, "open the practice");
    for (int i = 0; st.success() && i < roles.rows(); ++i)
        (roles.value(i, 0) == std::string_view("posting") ? s.posting : s.front_desk)
            .assign(roles.value(i, 1));
    return st;
}

FileStatus apply_rules(Connection& c, const Standing& s, std::vector<std::string>& not_done) {
    if (c.schema_name().find('$') != std::string::npos)
        return FileStatus::io_error(c.describe() + ": a practice's schema name may not hold '$'");
    Rules rules(c, s);
    FileStatus st = c.begin();
    if (!st.success()) return st;
    // Made only when missing: a schema the owner was given needs no right
    // on the database.
    if (!s.schema_exists) st = c.ensure_schema();
    if (st.success()) st = rules.catalog_tables();
    if (st.success()) st = rules.functions();
    std::vector<std::string> owned;
    if (st.success()) st = rules.owned_tables(owned, not_done);
    for (size_t i = 0; st.success() && i < owned.size(); ++i) st = rules.rule_table(owned[i]);
    std::string front_desk, posting;
    if (st.success()) st = rules.recorded_roles(front_desk, posting);
    if (st.success() && !front_desk.empty() && !posting.empty())
        st = rules.grant(front_desk, posting, owned);
    if (st.success()) st = rules.marker();
    if (!st.success()) {
        c.rollback();
        return st;
    }
    return c.commit();
}

FileStatus rule_new_table(Connection& c, const Standing& s, const std::string& name) {
    Rules rules(c, s);
    FileStatus st = FileStatus::ok();
    if (s.login != s.owner_role) {
        Result r;
        st = c.exec("SELECT current_user::text", {}, r, "create " + name);
        if (st.success() && r.value(0, 0) != std::string_view(s.owner_role))
            st = rules.run("ALTER TABLE " + c.table(name) + " OWNER TO " + c.quote(s.owner_role));
    }
    if (st.success()) st = rules.rule_table(name);
    if (st.success() && name == kQueueName)
        st = rules.run("ALTER TABLE " + c.table(name) + " VALIDATE CONSTRAINT orv_queue_record");
    if (s.front_desk.empty() || s.posting.empty()) return st;
    TableGrants g = grants_of(name);
    if (st.success() && !g.front_desk.empty())
        st = rules.run("GRANT " + grant_clause(g.front_desk) + " ON " + c.table(name) + " TO " +
                       c.quote(s.front_desk));
    if (st.success() && !g.posting.empty())
        st = rules.run("GRANT " + grant_clause(g.posting) + " ON " + c.table(name) + " TO " +
                       c.quote(s.posting));
    return st;
}

FileStatus grant_exactly(Connection& c, const Standing& s, const std::string& front_desk,
                         const std::string& posting, const std::vector<std::string>& files,
                         std::vector<Right>& rights) {
    Rules rules(c, s);
    std::vector<std::string> tables(std::begin(kCatalogTables), std::end(kCatalogTables));
    for (const std::string& f : files)
        if (std::find(tables.begin(), tables.end(), f) == tables.end()) tables.push_back(f);
    FileStatus st = c.begin();
    if (!st.success()) return st;
    // Only the owner records which roles are the practice's: another
    // login's grants are tried (and found wanting below), nothing more.
    if (s.owner) st = rules.record_roles(front_desk, posting);
    if (st.success()) st = rules.grant(front_desk, posting, tables);
    if (st.success()) {
        st = c.commit();
    } else {
        c.rollback();
    }
    // What each role holds now, as the server answers for it.
    rights.clear();
    auto add = [&](const std::string& work, const std::string& role, const std::string& object,
                   const std::vector<Grant>& grants) {
        for (const Grant& g : grants) {
            if (g.columns.empty()) rights.push_back({work, role, object, g.privilege, "", false});
            for (const std::string& col : g.columns)
                rights.push_back({work, role, object, g.privilege, col, false});
        }
    };
    for (const auto& [work, role] :
         {std::pair<std::string, std::string>{"front desk", front_desk}, {"posting", posting}})
        rights.push_back({work, role, "schema", "USAGE", "", false});
    for (const std::string& t : tables) {
        TableGrants g = grants_of(t);
        add("front desk", front_desk, t, g.front_desk);
        add("posting", posting, t, g.posting);
    }
    for (const char* f : kPostingFunctions)
        rights.push_back({"posting", posting, f, "EXECUTE", "", false});
    for (Right& right : rights) {
        Result r;
        FileStatus asked;
        if (right.object == "schema") {
            asked = c.exec("SELECT has_schema_privilege($1::text::name, $2::text, 'USAGE')",
                           {right.role, c.schema_name()}, r, "read the rights");
        } else if (right.privilege == "EXECUTE") {
            asked = c.exec(
                "SELECT to_regprocedure($2::text) IS NOT NULL AND "
                "has_function_privilege($1::text::name, $2::text, 'EXECUTE')",
                {right.role, rules.function(right.object)}, r, "read the rights");
        } else if (right.column.empty()) {
            asked = c.exec(
                "SELECT to_regclass($2::text) IS NOT NULL AND has_table_privilege($1::text::name, "
                "$2::text, $3::text)",
                {right.role, c.table(right.object), right.privilege}, r, "read the rights");
        } else {
            asked = c.exec(
                "SELECT to_regclass($2::text) IS NOT NULL AND has_column_privilege($1::text::name, "
                "$2::text, $4::text, $3::text)",
                {right.role, c.table(right.object), right.privilege, right.column}, r,
                "read the rights");
        }
        right.held = asked.success() && r.rows() == 1 && r.value(0, 0) == kYes;
    }
    return st;
}

}  // namespace orv::pg
