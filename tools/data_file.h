// orvfile's view of any data file: the records of a sequential, indexed or
// relative file as text lines, read and written as a whole.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "records/suite_files.h"
#include "runtime/storage/engine.h"
#include "runtime/storage/posix_io.h"

namespace orv::tools {

struct FileKind {
    bool sequential = false;
    RecordLayout layout;
};

// The kind of a file from its name, or from --org/--length/--key.
// error is set when neither tells.
bool resolve_kind(const std::string& path, const std::string& org, const std::string& length,
                  const std::string& key, FileKind& kind, std::string& error);

// One record as orvfile prints it: relative "NNNNN record", else the record.
struct Record {
    std::string key;  // the slot (5 digits) of a relative record, else the prime key
    std::string data;
};

// A file named on the command line: on the folder engine a path, whose
// folder then holds it; on a database the file's name in the practice.
struct FileRef {
    Engine* engine = nullptr;
    std::string name;
    std::unique_ptr<Engine> folder;  // the path's folder, when it is one
};
FileRef file_ref(Engine& run, const std::string& file);

FileStatus for_each_record(Engine& engine, const std::string& name, const FileKind& kind,
                           const std::function<void(const Record&)>& each);
FileStatus write_all(Engine& engine, const std::string& name, const FileKind& kind,
                     const std::vector<Record>& records, bool append);

// A file of the suite copied whole from one engine to another (replacing
// it there), within whatever unit the target has begun. A file the source
// lacks is left alone when skip_missing says so.
FileStatus copy_whole_file(Engine& from, Engine& to, const std::string& name,
                           bool skip_missing = false);

std::string format_line(const FileKind& kind, const Record& r);

// What a writer of the data file name holds while it writes: the hold the
// programs take for it. The queue's for ARTRANS.DAT, and for the history
// files too, since the posting run holds the queue while it writes them;
// any interrupted walkout append is taken back first. The other files the
// programs only read; a whole-file replace is enough, and nothing is held.
// wait.on_waiting is told when another program holds the queue.
std::unique_ptr<QueueHold> hold_for_writing(Engine& engine, const std::string& name,
                                            const io::LockWait& wait, FileStatus& status);

// A lock wait that says, on standard error, what orvfile is waiting for.
io::LockWait said_wait(const std::string& path);

}  // namespace orv::tools
