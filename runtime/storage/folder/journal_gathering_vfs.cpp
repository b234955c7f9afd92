/*
 * Puts a SQLite VFS between SQLite and the default VFS and holds back a rollback journal's
 * consecutive writes in memory. Opening pairs SQLite's handle with a file of the VFS below and
 * gives a buffer to main journals alone; writes fill that buffer, and the calls that depend on the
 * file's contents or length empty it first. Locks, file controls and calls made by name go
 * straight down. What is gathered belongs to one handle, while the VFS itself is one static
 * structure, filled in and registered on first use.
 */
#include "runtime/storage/folder/journal_gathering_vfs.h"

#include <sqlite3.h>

#include <cstring>

namespace orv {
namespace {

// SQLite's unix VFS takes at most 128 KiB less one byte in one write.
constexpr int kPiece = 64 * 1024;

// Static because SQLite keeps the pointer after registration. Members that are never set stay
// null.
sqlite3_vfs gathering;

// The VFS each file is really opened with: the default one at the time.
sqlite3_vfs* below() {
    return sqlite3_vfs_find(nullptr);
}

// SQLite allocates this structure and knows it only as a sqlite3_file, so base must stay first for
// the casts to hold. The gathered bytes belong at pending_at onwards in the file, and
// pending_length stays between 0 and kPiece.
struct GatheringFile {
    sqlite3_file base;    // pMethods: gathering_methods
    sqlite3_file* lower;  // the file of the VFS below, allocated here
    char* pending;        // a journal's gathered bytes; null for other files
    int pending_length;
    sqlite3_int64 pending_at;
};

GatheringFile* as_gathering(sqlite3_file* f) {
    return reinterpret_cast<GatheringFile*>(f);
}
sqlite3_file* lower_of(sqlite3_file* f) {
    return as_gathering(f)->lower;
}

// Hands the gathered bytes on; an error is the write's own (SQLITE_FULL
// on a full disk), reported by whichever call made the flush.
int flush(sqlite3_file* f) {
    GatheringFile* g = as_gathering(f);
    int length = g->pending_length;
    // Emptied before the write is tried: a flush that fails reports its error once, and a later
    // call does not send the same bytes again.
    g->pending_length = 0;
    if (length == 0) return SQLITE_OK;
    return g->lower->pMethods->xWrite(g->lower, g->pending, length, g->pending_at);
}

// Also serves a half-made open and files without a buffer, since sqlite3_free ignores null.
void release(GatheringFile* g) {
    sqlite3_free(g->pending);
    sqlite3_free(g->lower);
    g->pending = nullptr;
    g->lower = nullptr;
}

int g_close(sqlite3_file* f) {
    int flushed = flush(f);
    // The file below is closed even when the flush failed, or its descriptor would leak; the
    // flush's error is the one returned.
    int closed = lower_of(f)->pMethods->xClose(lower_of(f));
    release(as_gathering(f));
    return flushed != SQLITE_OK ? flushed : closed;
}
int g_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
    // A rollback may read back records that are still in the buffer.
    if (int rc = flush(f)) return rc;
    return lower_of(f)->pMethods->xRead(lower_of(f), buf, n, off);
}
int g_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
    GatheringFile* g = as_gathering(f);
    if (!g->pending) return g->lower->pMethods->xWrite(g->lower, buf, n, off);
    // With 4096-byte pages, 4 bytes at 512, 4096 at 516 and 4 at 4612 each start where the last
    // ended and gather as 4104 bytes. A write at 0 then does not follow, so those go down first.
    bool follows = g->pending_length > 0 && g->pending_at + g->pending_length == off;
    if (!follows || g->pending_length + n > kPiece)
        if (int rc = flush(f)) return rc;
    // A write too large for the buffer has already forced the flush above, so it still lands after
    // the earlier bytes.
    if (n > kPiece) return g->lower->pMethods->xWrite(g->lower, buf, n, off);
    if (g->pending_length == 0) g->pending_at = off;
    std::memcpy(g->pending + g->pending_length, buf, static_cast<size_t>(n));
    g->pending_length += n;
    return SQLITE_OK;
}
int g_truncate(sqlite3_file* f, sqlite3_int64 size) {
    // Flushed after the truncation instead, the gathered bytes could lengthen the file again.
    if (int rc = flush(f)) return rc;
    return lower_of(f)->pMethods->xTruncate(lower_of(f), size);
}
int g_sync(sqlite3_file* f, int flags) {
    // When the flush fails the sync is not attempted, and SQLite learns that the journal is not on
    // disk.
    if (int rc = flush(f)) return rc;
    return lower_of(f)->pMethods->xSync(lower_of(f), flags);
}
int g_file_size(sqlite3_file* f, sqlite3_int64* size) {
    if (int rc = flush(f)) return rc;
    return lower_of(f)->pMethods->xFileSize(lower_of(f), size);
}
int g_lock(sqlite3_file* f, int level) {
    return lower_of(f)->pMethods->xLock(lower_of(f), level);
}
int g_unlock(sqlite3_file* f, int level) {
    return lower_of(f)->pMethods->xUnlock(lower_of(f), level);
}
int g_check_reserved(sqlite3_file* f, int* out) {
    return lower_of(f)->pMethods->xCheckReservedLock(lower_of(f), out);
}
int g_file_control(sqlite3_file* f, int op, void* arg) {
    return lower_of(f)->pMethods->xFileControl(lower_of(f), op, arg);
}
// SQLite lays out its journal headers by the sector size, so the answer must be that of the VFS
// below.
int g_sector_size(sqlite3_file* f) {
    return lower_of(f)->pMethods->xSectorSize(lower_of(f));
}
int g_device_characteristics(sqlite3_file* f) {
    return lower_of(f)->pMethods->xDeviceCharacteristics(lower_of(f));
}

// Version 1: the keyed files use neither shared memory (WAL) nor
// memory-mapped pages.
const sqlite3_io_methods gathering_methods = {1,
                                              g_close,
                                              g_read,
                                              g_write,
                                              g_truncate,
                                              g_sync,
                                              g_file_size,
                                              g_lock,
                                              g_unlock,
                                              g_check_reserved,
                                              g_file_control,
                                              g_sector_size,
                                              g_device_characteristics,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr};

int g_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    GatheringFile* g = as_gathering(file);
    // SQLite closes only a handle whose methods are set, so the early returns below leave it
    // nothing to close.
    g->base.pMethods = nullptr;
    g->pending_length = 0;
    g->pending_at = 0;
    g->pending = nullptr;
    sqlite3_vfs* vfs = below();
    g->lower = static_cast<sqlite3_file*>(sqlite3_malloc(vfs->szOsFile));
    if (!g->lower) return SQLITE_NOMEM;
    // Zeroed so that pMethods reads as null if the open below fails without setting it.
    std::memset(g->lower, 0, static_cast<size_t>(vfs->szOsFile));
    if (flags & SQLITE_OPEN_MAIN_JOURNAL) {
        g->pending = static_cast<char*>(sqlite3_malloc(kPiece));
        if (!g->pending) {
            release(g);
            return SQLITE_NOMEM;
        }
    }
    // The name goes down as the same pointer, because a sqlite3_filename carries its URI
    // parameters behind the string.
    int rc = vfs->xOpen(vfs, name, g->lower, flags, out_flags);
    // SQLite closes a file whose methods are set, even when its open
    // failed; one without them is given back here.
    if (g->lower->pMethods)
        g->base.pMethods = &gathering_methods;
    else
        release(g);
    return rc;
}

// Deleting the journal is what commits a unit in DELETE mode, so sync_dir must reach the VFS below
// unchanged.
int g_delete(sqlite3_vfs*, const char* name, int sync_dir) {
    return below()->xDelete(below(), name, sync_dir);
}
int g_access(sqlite3_vfs*, const char* name, int flags, int* out) {
    return below()->xAccess(below(), name, flags, out);
}
int g_full_pathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return below()->xFullPathname(below(), name, n, out);
}
int g_randomness(sqlite3_vfs*, int n, char* out) {
    return below()->xRandomness(below(), n, out);
}
int g_sleep(sqlite3_vfs*, int microseconds) {
    return below()->xSleep(below(), microseconds);
}
int g_current_time(sqlite3_vfs*, double* now) {
    return below()->xCurrentTime(below(), now);
}
int g_last_error(sqlite3_vfs*, int n, char* out) {
    return below()->xGetLastError(below(), n, out);
}
int g_current_time_int64(sqlite3_vfs*, sqlite3_int64* now) {
    return below()->xCurrentTimeInt64(below(), now);
}

}  // namespace

// The first call initialises SQLite through sqlite3_vfs_find, so any sqlite3_config must come
// before it. A failed registration is remembered and gives null, with which sqlite3_open_v2 takes
// the default VFS: files still open, ungathered.
const char* journal_gathering_vfs() {
    static const bool registered = [] {
        // Version 2 is the first to have xCurrentTimeInt64.
        gathering.iVersion = 2;
        gathering.szOsFile = static_cast<int>(sizeof(GatheringFile));
        gathering.mxPathname = below()->mxPathname;
        gathering.zName = "orv-journal-gathering";
        gathering.xOpen = g_open;
        gathering.xDelete = g_delete;
        gathering.xAccess = g_access;
        gathering.xFullPathname = g_full_pathname;
        gathering.xRandomness = g_randomness;
        gathering.xSleep = g_sleep;
        gathering.xCurrentTime = g_current_time;
        gathering.xGetLastError = g_last_error;
        gathering.xCurrentTimeInt64 = g_current_time_int64;
        // The 0 keeps this VFS from becoming the default; otherwise below() would find it and its
        // calls would recurse without end.
        return sqlite3_vfs_register(&gathering, 0) == SQLITE_OK;
    }();
    return registered ? gathering.zName : nullptr;
}

}  // namespace orv
