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
}  // namespace

Engine& data_engine() {
    if (!run_engine()) run_engine() = folder_engine(".");
    return *run_engine();
}

void use_engine(std::unique_ptr<Engine> engine) {
    run_engine() = std::move(engine);
}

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
    if (kind.layout.record_length == 0) {
        error = "--length must be above 0";
        return false;
    }
    return true;
}

FileRef file_ref(Engine& run, const std::string& file) {
    FileRef ref;
    if (!run.is_folder()) {
        ref.engine = &run;
        ref.name = file;
        return ref;
    }
    size_t slash = file.rfind('/');
    ref.folder = folder_engine(slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : file.substr(0, slash));
    ref.engine = ref.folder.get();
    ref.name = slash == std::string::npos ? file : file.substr(slash + 1);
    return ref;
}

FileStatus copy_whole_file(Engine& from, Engine& to, const std::string& name, bool skip_missing) {
    if (skip_missing && !from.exists(name)) return FileStatus::ok();
    auto kind = suite_file_kind(name);
    if (!kind) return FileStatus::wrong_format(name + ": not a file of the suite");
    FileShape shape{kind->sequential, kind->layout};
    std::vector<std::pair<std::string, std::string>> records;
    FileStatus st = from.each_record(name, shape, [&](std::string_view k, std::string_view r) {
        records.emplace_back(std::string(k), std::string(r));
    });
    if (!st.success() || kind->sequential)
        return st.success() ? to.write_whole(name, shape, records, false) : st;
    // A keyed file goes with its notes (a history file's seals among them).
    std::vector<std::pair<std::string, std::string>> notes;
    {
        KeyedFile source(from, name, kind->layout);
        st = source.open_input();
        if (!st.success()) return st;
        st = source.each_note([&](std::string_view n, std::string_view v) {
            notes.emplace_back(std::string(n), std::string(v));
        });
        if (!st.success()) return st;
    }
    auto write = to.write_keyed(name, kind->layout, false, st);
    if (!write) return st;
    for (size_t i = 0; st.success() && i < records.size(); ++i)
        st = write->insert(records[i].first, records[i].second);
    for (size_t i = 0; st.success() && i < notes.size(); ++i)
        st = write->set_note(notes[i].first, notes[i].second);
    return st.success() ? write->commit() : st;
}

FileStatus for_each_record(Engine& engine, const std::string& name, const FileKind& kind,
                           const std::function<void(const Record&)>& each) {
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

FileStatus for_each_record(const std::string& path, const FileKind& kind,
                           const std::function<void(const Record&)>& each) {
    auto folder = folder_engine(".");
    FileRef ref = file_ref(*folder, path);
    return for_each_record(*ref.engine, ref.name, kind, each);
}

FileStatus write_all(const std::string& path, const FileKind& kind,
                     const std::vector<Record>& records, bool append) {
    io::FileLock lock;
    FileStatus st = lock_for_writing(path, lock, said_wait(path));
    if (!st.success()) return st;
    auto folder = folder_engine(".");
    FileRef ref = file_ref(*folder, path);
    return write_all(*ref.engine, ref.name, kind, records, append);
}

FileStatus lock_for_writing(const std::string& path, io::FileLock& lock, const io::LockWait& wait) {
    namespace fs = std::filesystem;
    std::string name = fs::path(path).filename().string();
    auto kind = suite_file_kind(name);
    bool history = kind && !kind->sequential && name.rfind("HISTRY", 0) == 0;
    if (name != kQueueName && !history) return FileStatus::ok();
    std::string queue = (fs::path(path).parent_path() / kQueueName).string();
    // A folder without a queue has no posting run to keep out.
    FileStatus st = lock.acquire(queue, history ? O_RDWR : O_RDWR | O_CREAT, wait);
    if (history && st.is_missing()) return FileStatus::ok();
    if (st.success()) st = recover_interrupted_append(queue, lock.fd());
    if (!st.success()) lock.release();
    return st;
}

io::LockWait said_wait(const std::string& path) {
    io::LockWait wait;
    wait.on_waiting = [path] {
        std::cerr << "orvfile: waiting for " << path
                  << ": another program (a posting run or a walkout) is writing it\n";
    };
    return wait;
}

std::string format_line(const FileKind& kind, const Record& r) {
    if (!kind.sequential && kind.layout.organisation == Organisation::Relative)
        return r.key + " " + r.data;
    return r.data;
}

}  // namespace orv::tools
