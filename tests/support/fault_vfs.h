// Faults for the keyed files: a VFS over SQLite's own that puts every
// write and sync of a database or its journal through the same hook as the
// flat files (io::set_fault), so a test can fail the Nth write or sync of
// a history file as a full disk or a failing disk would, without root. It
// can also take back every write no sync has covered, as a power cut
// would (with io::track_unsynced on).
#pragma once

namespace orv::testing {

// Makes the fault VFS SQLite's default for every database opened after
// it; without a hook set it only passes the calls on.
void install_fault_vfs();

// Puts back what each keyed file held at its last sync: the bytes every
// unsynced write replaced, and its length. Call once the files are closed
// (the program "died"); io::drop_unsynced does the same for flat files.
void drop_unsynced_keyed();

// Both: the disk as it would be after a power cut now.
void power_cut();

}  // namespace orv::testing
