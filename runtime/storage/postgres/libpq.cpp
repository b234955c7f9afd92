/*
 * Binds the PostgreSQL client library at run time, on first use, and keeps the resulting table of
 * function pointers for the life of the process. Call load_libpq() first and use pq() only if it
 * returned true.
 */
#include "runtime/storage/postgres/libpq.h"

#include <dlfcn.h>

namespace orv::pg {
namespace {

struct Loaded {
    LibPq calls;
    bool ok = false;
    std::string why;
};

const Loaded& loaded() {
    // A failed load is kept too, so installing the library later takes a process restart.
    static Loaded once = [] {
        Loaded l;
        // The library's Debian package is libpq5; its name is its ABI's.
        void* lib = ::dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* e = ::dlerror();
            l.why = std::string("the PostgreSQL client library (libpq5) cannot be loaded: ") +
                    (e ? e : "not found");
            return l;
        }
// decltype takes each pointer's type from the declared function without calling or linking to it.
#define ORV_PQ_CALL(name)                                                            \
    l.calls.name = reinterpret_cast<decltype(&::name)>(::dlsym(lib, #name));         \
    if (!l.calls.name) {                                                             \
        l.why = "the PostgreSQL client library (libpq5) has no " #name ": too old?"; \
        return l;                                                                    \
    }
#include "runtime/storage/postgres/libpq_calls.h"
#undef ORV_PQ_CALL
        l.ok = true;
        return l;
    }();
    return once;
}

}  // namespace

// Overwrites why in both cases; success leaves it empty.
bool load_libpq(std::string& why) {
    why = loaded().why;
    return loaded().ok;
}

const LibPq& pq() {
    return loaded().calls;
}

}  // namespace orv::pg
