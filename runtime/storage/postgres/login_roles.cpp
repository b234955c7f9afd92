#include "runtime/storage/postgres/login_roles.h"

namespace orv {

FileStatus read_login_roles(pg::Connection& c, LoginRoles& roles) {
    roles = LoginRoles();
    // The catalog is readable by every login, so the answer comes even to
    // one that may read none of the practice's tables. Texts only: the
    // connection answers in binary.
    pg::Result r;
    FileStatus st = c.exec(
        "SELECT current_user::text, CASE WHEN EXISTS (SELECT 1 FROM pg_class c JOIN pg_namespace n "
        "ON n.oid = c.relnamespace WHERE n.nspname = $1 AND c.relname = 'ARTRANS.DAT' AND "
        "pg_has_role(current_user, c.relowner, 'MEMBER')) THEN 'y' ELSE 'n' END",
        {c.schema_name()}, r, "find the login's roles");
    if (!st.success()) return st;
    roles.login = std::string(r.value(0, 0));
    roles.owner = r.value(0, 1) == "y";
    // The roles as the owner's orvfile roles recorded them, where it has:
    // the front desk's right to add to the queue is one on its record
    // column alone, which the queue's table grants below do not show.
    pg::Result recorded;
    // Through the catalog, which needs no right on the schema: a login that
    // may not even look into it is still told which role it needs.
    st = c.exec(
        "SELECT CASE WHEN EXISTS (SELECT 1 FROM pg_class t JOIN pg_namespace n ON n.oid = "
        "t.relnamespace WHERE n.nspname = $1 AND t.relname = 'orv_roles' AND "
        "has_schema_privilege(n.oid, 'USAGE') AND has_table_privilege(t.oid, 'SELECT')) THEN 'y' "
        "ELSE 'n' END",
        {c.schema_name()}, recorded, "find the practice's roles");
    if (!st.success()) return st;
    if (recorded.value(0, 0) == "y") {
        st = c.exec(
            "SELECT o.work, o.role, CASE WHEN pg_has_role(current_user, r.oid, 'MEMBER') "
            "THEN 'y' ELSE 'n' END FROM " +
                c.table("orv_roles") + " o JOIN pg_roles r ON r.rolname = o.role",
            {}, r, "find the practice's roles");
        if (!st.success()) return st;
        for (int i = 0; i < r.rows(); ++i) {
            bool posting = r.value(i, 0) == "posting";
            (posting ? roles.posting : roles.front_desk) = std::string(r.value(i, 1));
            (posting ? roles.in_posting : roles.in_front_desk) = r.value(i, 2) == "y";
        }
        if (!roles.front_desk.empty() || !roles.posting.empty()) return FileStatus::ok();
    }
    st = c.exec(
        "SELECT r.rolname::text, CASE WHEN bool_or(a.privilege_type = 'DELETE') THEN 'p' ELSE 'f' "
        "END, CASE WHEN pg_has_role(current_user, r.oid, 'MEMBER') THEN 'y' ELSE 'n' END "
        "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
        "CROSS JOIN LATERAL (SELECT c.relacl AS acl UNION ALL SELECT attacl FROM pg_attribute "
        "WHERE attrelid = c.oid AND attacl IS NOT NULL) g "
        "CROSS JOIN LATERAL aclexplode(g.acl) a JOIN pg_roles r ON r.oid = a.grantee "
        "WHERE n.nspname = $1 AND c.relname = 'ARTRANS.DAT' AND a.grantee <> c.relowner "
        "AND NOT r.rolcanlogin AND a.privilege_type IN ('INSERT', 'DELETE') "
        "GROUP BY r.rolname, r.oid ORDER BY r.rolname COLLATE \"C\"",
        {c.schema_name()}, r, "find the practice's roles");
    if (!st.success()) return st;
    for (int i = 0; i < r.rows(); ++i) {
        bool posting = r.value(i, 1) == "p", member = r.value(i, 2) == "y";
        std::string& name = posting ? roles.posting : roles.front_desk;
        bool& in = posting ? roles.in_posting : roles.in_front_desk;
        // Of two roles of a kind, the one the login is in is named.
        if (name.empty() || (member && !in)) name = std::string(r.value(i, 0));
        in = in || member;
    }
    return FileStatus::ok();
}

}  // namespace orv
