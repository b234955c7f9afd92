/*
 * Gives the tools one engine for the whole run and the record operations they share on top of it.
 * A file's kind, taken from the suite's own list or from the options, becomes the shape handed to
 * the engine for reading and writing. The engine is the current folder's unless use_engine sets
 * another, which must happen before references from data_engine are taken.
 */
#include "tools/data_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "runtime/storage/engines.h"
#include "runtime/storage/file_names.h"
#include "runtime/storage/posix_io.h"
#include "tools/commands.h"

namespace orv::tools {

namespace {
std::unique_ptr<Engine>& run_engine() {
    static std::unique_ptr<Engine> engine;
    return engine;
}
bool& run_on_database() {
    static bool database = false;
    return database;
}
}  // namespace

Engine& data_engine() {
    if (!run_engine()) run_engine() = folder_engine(".");
    return *run_engine();
}

void use_engine(std::unique_ptr<Engine> engine, bool on_database) {
    // The old engine is destroyed here, so a reference got earlier from data_engine no longer
    // holds.
    run_engine() = std::move(engine);
    run_on_database() = on_database;
}

bool on_database() {
    return run_on_database();
}

// Without org the name decides, and length and key are not looked at. With org only the fields
// concerned are set, so the caller passes a fresh kind.
bool resolve_kind(const std::string& path, const std::string& org, const std::string& length,
                  const std::string& key, FileKind& kind, std::string& error) {
    if (org.empty()) {
        auto k = suite_file_kind(path);
        if (!k) {
            error = path + ": not a file of the suite; name its --org, --length and --key";
            return false;
        }
        kind.sequential = k->sequential;
        kind.layout = k->layout;
        return true;
    }
    try {
        kind.layout.record_length = std::stoul(length);
    } catch (...) {
        error = "--length needs a record length";
        return false;
    }
    if (org == "sequential") {
        kind.sequential = true;
    } else if (org == "relative") {
        kind.layout.organisation = Organisation::Relative;
    } else if (org == "indexed") {
        kind.layout.organisation = Organisation::Indexed;
        size_t colon = key.find(':');
        try {
            // A key without a colon starts at offset 0: 6 means bytes 0 to 5, while 6:4 means
            // bytes 6 to 9. With a record length of 10, 6:4 just fits and 6:5 is refused below.
            kind.layout.key_offset =
                colon == std::string::npos ? 0 : std::stoul(key.substr(0, colon));
            kind.layout.key_length =
                std::stoul(colon == std::string::npos ? key : key.substr(colon + 1));
        } catch (...) {
            error = "--key needs OFFSET:LENGTH of the prime key";
            return false;
        }
        if (kind.layout.key_offset + kind.layout.key_length > kind.layout.record_length ||
            kind.layout.key_length == 0) {
            error = "--key lies outside the record";
            return false;
        }
    } else {
        error = "--org is sequential, indexed or relative";
        return false;
    }
    // This catches sequential and relative files; for an indexed one the key check has already
    // refused, as no key fits in an empty record.
    if (kind.layout.record_length == 0) {
        error = "--length must be above 0";
        return false;
    }
    return true;
}

// ref.folder owns the engine when engine_of returns one for the file. Otherwise ref.engine points
// at run, which must then outlive the result.
FileRef file_ref(Engine& run, const std::string& file) {
    FileRef ref;
    ref.folder = run.engine_of(file, ref.name);
    ref.engine = ref.folder ? ref.folder.get() : &run;
    return ref;
}

FileStatus copy_whole_file(Engine& from, Engine& to, const std::string& name, bool skip_missing) {
    if (skip_missing && !from.exists(name)) return FileStatus::ok();
    auto kind = suite_file_kind(name);
    if (!kind) return FileStatus::wrong_format(name + ": not a file of the suite");
    return copy_file_records(from, name, FileShape{kind->sequential, kind->layout}, to);
}

FileStatus for_each_record(Engine& engine, const std::string& name, const FileKind& kind,
                           const std::function<void(const Record&)>& each) {
    // One Record is refilled for each call, so a callback must copy what it wants to keep.
    Record r;
    return engine.each_record(name, FileShape{kind.sequential, kind.layout},
                              [&](std::string_view key, std::string_view record) {
                                  r.key.assign(key);
                                  r.data.assign(record);
                                  each(r);
                              });
}

FileStatus write_all(Engine& engine, const std::string& name, const FileKind& kind,
                     const std::vector<Record>& records, bool append) {
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(records.size());
    for (const Record& r : records) pairs.emplace_back(r.key, r.data);
    return engine.write_whole(name, FileShape{kind.sequential, kind.layout}, pairs, append);
}

std::unique_ptr<QueueHold> hold_for_writing(Engine& engine, const std::string& name,
                                            const io::LockWait& wait, FileStatus& status) {
    auto kind = suite_file_kind(name);
    bool history = kind && !kind->sequential && name.rfind("HISTRY", 0) == 0;
    // Other files get an empty hold and an ok status, so callers need no separate path for them.
    // PATIENT.DAT is not held; the queue and the non-sequential files whose names begin with
    // HISTRY are.
    if (name != kQueueName && !history) {
        status = FileStatus::ok();
        return std::make_unique<QueueHold>();
    }
    // A practice without a queue has no posting run to keep out of its history.
    return engine.hold_queue(wait, name == kQueueName, status);
}

io::LockWait said_wait(const std::string& path) {
    io::LockWait wait;
    // The path is captured by value because the callback is used after this function has returned.
    wait.on_waiting = [path] {
        std::cerr << "orvfile: waiting for " << path
                  << ": another program (a posting run or a walkout) is writing it\n";
    };
    return wait;
}

std::string format_line(const FileKind& kind, const Record& r) {
    // A relative record's key is put in front of its data: key 3 with data ABC gives 3 ABC. Other
    // kinds show the data alone.
    if (!kind.sequential && kind.layout.organisation == Organisation::Relative)
        return r.key + " " + r.data;
    return r.data;
}

}  // namespace orv::tools
