// The keyed files' rollback journals written in few large writes.
//
// SQLite writes each page it journals in three calls (the page's number,
// its bytes, their checksum), so a night that changes a thousand pages of
// a history file makes three thousand small writes to its journal. This
// layer over the default VFS gathers a journal's writes that follow one
// another and hands them on, in pieces of at most 64 KiB, before anything
// reads, sizes, truncates, syncs or closes that journal.
//
// What the disk holds at every sync is unchanged: SQLite writes no page of
// the database file before the journal holding its old bytes is synced,
// and the sync sends what was gathered first. A process that dies before
// the sync leaves a journal without its latest records, which SQLite
// already never plays back: until that sync the journal's header carries
// no record count (its magic is zero), so the journal is not hot.
// Database files and every other file pass straight through.
#pragma once

namespace orv {

// The name to open a keyed file's database with (sqlite3_open_v2's zVfs),
// registered on first use; it is never SQLite's default, and it sits over
// whichever VFS is the default when each file is opened.
const char* journal_gathering_vfs();

}  // namespace orv
