// The client library of PostgreSQL, loaded when a run first reaches a
// database rather than when any program starts: it brings some thirty
// libraries of its own (TLS, Kerberos, LDAP), which cost every start of
// every program a few milliseconds although most practices keep their
// files in a folder. Its calls are the library's own, reached through pq().
#pragma once

#include <libpq-fe.h>

#include <string>

namespace orv::pg {

struct LibPq {
#define ORV_PQ_CALL(name) decltype(&::name) name = nullptr;
#include "runtime/storage/postgres/libpq_calls.h"
#undef ORV_PQ_CALL
};

// The library loaded (once per process) and its calls found; false with
// why when it cannot be, so that the run can say what is missing.
bool load_libpq(std::string& why);
// The calls of the loaded library; load_libpq has succeeded first.
const LibPq& pq();

}  // namespace orv::pg
