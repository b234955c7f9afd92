// The files of a practice that the storage room itself must know by name:
// the queue, which the engines append to and a posting run takes whole; the
// posting journal and the folder of kept copies, the archive's (archive.h).
// Each is named here once. The queue's layout is records/layouts.h's, which
// checks its record length against kQueueRecordLength at compile time.
#pragma once

#include <cstddef>

namespace orv {

// ARTRANS.DAT: the walkouts' transactions waiting for the posting run,
// sequential records of 33 bytes.
inline constexpr char kQueueName[] = "ARTRANS.DAT";
inline constexpr size_t kQueueRecordLength = 33;

// The posting journal: POSTING.LOG in a folder, a table on a database.
inline constexpr char kJournalName[] = "POSTING.LOG";

// The kept copies of printed documents: the folder PRINTED beside the data
// files, a table on a database.
inline constexpr char kPrintedFolder[] = "PRINTED";

}  // namespace orv
