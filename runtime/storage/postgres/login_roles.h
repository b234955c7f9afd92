// The run's login and the practice's working roles, read off the server's
// catalog: what a refused right is explained with ("this login is in the
// front-desk role; posting needs the posting role").
#pragma once

#include "runtime/storage/engine.h"
#include "runtime/storage/postgres/connection.h"

namespace orv {

// The roles are the ones orvfile roles recorded in orv_roles; for a login
// that may not read it, and in a practice of an earlier version, they are
// told apart by their grants on the queue (the table's and its columns'):
// the posting role may take (delete) from it, the front desk's may only
// add. Both are roles without a login of their own.
FileStatus read_login_roles(pg::Connection& c, LoginRoles& roles);

}  // namespace orv
