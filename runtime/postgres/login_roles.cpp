#include "runtime/postgres/login_roles.h"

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
    st = c.exec(
        "SELECT r.rolname::text, CASE WHEN bool_or(a.privilege_type = 'DELETE') THEN 'p' ELSE 'f' "
        "END, CASE WHEN pg_has_role(current_user, r.oid, 'MEMBER') THEN 'y' ELSE 'n' END "
        "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
        "CROSS JOIN LATERAL aclexplode(c.relacl) a JOIN pg_roles r ON r.oid = a.grantee "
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
