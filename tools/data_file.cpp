#include "tools/data_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "runtime/posix_io.h"

namespace orv::tools {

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

FileStatus for_each_record(const std::string& path, const FileKind& kind,
                           const std::function<void(const Record&)>& each) {
    if (kind.sequential) {
        std::string content;
        FileStatus st = io::read_file(path, content);
        if (!st.success()) return st;
        size_t len = kind.layout.record_length;
        Record r;
        for (size_t off = 0; off + len <= content.size(); off += len) {
            r.data.assign(content, off, len);
            each(r);
        }
        if (content.size() % len != 0)
            return FileStatus::make("34", path + ": ends inside a record (" +
                                              std::to_string(content.size()) + " bytes)");
        return FileStatus::ok();
    }
    FileStatus st;
    auto store = open_keyed_store(path, OpenMode::Input, kind.layout, st);
    if (!store) return st;
    Record r;
    return store->each_record([&](std::string_view key, std::string_view record) {
        r.key.assign(key);
        r.data.assign(record);
        each(r);
    });
}

FileStatus read_all(const std::string& path, const FileKind& kind, std::vector<Record>& out) {
    out.clear();
    return for_each_record(path, kind, [&](const Record& r) { out.push_back(r); });
}

FileStatus write_all(const std::string& path, const FileKind& kind,
                     const std::vector<Record>& records, bool append) {
    io::FileLock lock;
    FileStatus st = lock_for_writing(path, lock, said_wait(path));
    if (!st.success()) return st;
    if (kind.sequential) {
        std::string content;
        if (append) {
            st = io::read_file(path, content);
            if (!st.success() && !st.is("35")) return st;
        }
        for (const Record& r : records) content += r.data;
        return io::replace_file(path, content);
    }
    // A fresh file is built beside the old one and renamed over it; an
    // append is one unit of work on the file itself.
    std::string built;
    std::unique_ptr<KeyedStore> store =
        append ? open_keyed_store(path, OpenMode::InputOutput, kind.layout, st)
               : open_replacement_store(path, kind.layout, built, st);
    if (!store) return st;
    st = store->begin_unit();
    for (size_t i = 0; st.success() && i < records.size(); ++i) {
        st = store->insert(records[i].key, records[i].data);
        if (st.is("22")) st = FileStatus::duplicate_key();
    }
    if (st.success())
        st = store->commit_unit();
    else
        store->rollback_unit();
    store.reset();
    if (!append) {
        if (st.success()) st = io::rename_file(built, path);
        if (!st.success())
            ::unlink(built.c_str());
        else
            st = io::sync_dir_of(path);
    }
    return st;
}

FileStatus lock_for_writing(const std::string& path, io::FileLock& lock, const io::LockWait& wait) {
    namespace fs = std::filesystem;
    std::string name = fs::path(path).filename().string();
    auto kind = suite_file_kind(name);
    bool history = kind && !kind->sequential && name.rfind("HISTRY", 0) == 0;
    if (name != "ARTRANS.DAT" && !history) return FileStatus::ok();
    std::string queue = (fs::path(path).parent_path() / "ARTRANS.DAT").string();
    // A folder without a queue has no posting run to keep out.
    FileStatus st = lock.acquire(queue, history ? O_RDWR : O_RDWR | O_CREAT, wait);
    if (history && st.is("35")) return FileStatus::ok();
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
