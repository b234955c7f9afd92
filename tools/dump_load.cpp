#include <iostream>
#include <set>

#include "tools/commands.h"
#include "tools/data_file.h"

namespace orv::tools {
namespace {

struct Options {
    std::string file, org, length, key;
    bool append = false;
};

bool parse(const Args& args, Options& o, bool allow_append) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        if (a == "--append" && allow_append)
            o.append = true;
        else if (a == "--org") {
            if (!value(o.org)) return false;
        } else if (a == "--length") {
            if (!value(o.length)) return false;
        } else if (a == "--key") {
            if (!value(o.key)) return false;
        } else if (!a.empty() && a[0] != '-' && o.file.empty())
            o.file = a;
        else
            return false;
    }
    return !o.file.empty();
}

}  // namespace

int cmd_dump(const Args& args) {
    Options o;
    if (!parse(args, o, false)) {
        std::cerr << "usage: orvfile dump FILE [--org O --length N [--key OFF:LEN]]\n";
        return 2;
    }
    FileKind kind;
    std::string error;
    if (!resolve_kind(o.file, o.org, o.length, o.key, kind, error)) {
        std::cerr << "orvfile: " << error << "\n";
        return 1;
    }
    std::vector<Record> records;
    FileStatus st = read_all(o.file, kind, records);
    for (const Record& r : records) std::cout << format_line(kind, r) << '\n';
    if (!st.success()) {
        std::cerr << "orvfile: " << o.file << ": " << st.describe() << "\n";
        return 1;
    }
    return 0;
}

bool load_lines(const std::string& path, const std::string& org, const std::string& length,
                const std::string& key, const std::vector<std::string>& lines, bool append,
                std::string& error) {
    FileKind kind;
    if (!resolve_kind(path, org, length, key, kind, error)) return false;
    bool relative = !kind.sequential && kind.layout.organisation == Organisation::Relative;
    size_t len = kind.layout.record_length;
    std::vector<Record> records;
    std::set<std::string> keys;
    if (append && !kind.sequential) {
        std::vector<Record> existing;
        FileStatus st = read_all(path, kind, existing);
        if (!st.success()) {
            error = path + ": " + st.describe();
            return false;
        }
        for (const Record& r : existing) keys.insert(r.key);
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string where = path + ": line " + std::to_string(i + 1) + ": ";
        Record r;
        if (relative) {
            bool ok = line.size() >= 6 && line[5] == ' ';
            for (size_t c = 0; ok && c < 5; ++c)
                ok = std::isdigit(static_cast<unsigned char>(line[c]));
            if (!ok || line.substr(0, 5) == "00000") {
                error = where + "bad slot: a line starts with a slot 00001 to 99999 and a blank";
                return false;
            }
            r.key = line.substr(0, 5);
            line = line.substr(6);
        }
        for (unsigned char c : line) {
            if (c < 32 || c > 126) {
                error = where + "holds a character that is not printable ASCII";
                return false;
            }
        }
        if (line.size() > len) {
            error = where + "is " + std::to_string(line.size()) + " characters, the record only " +
                    std::to_string(len);
            return false;
        }
        line.resize(len, ' ');
        r.data = line;
        if (!kind.sequential && !relative)
            r.key = line.substr(kind.layout.key_offset, kind.layout.key_length);
        if (!kind.sequential && !keys.insert(r.key).second) {
            error = where +
                    (relative ? "slot " + r.key + " is taken" : "duplicate key '" + r.key + "'");
            return false;
        }
        records.push_back(std::move(r));
    }
    FileStatus st = write_all(path, kind, records, append);
    if (!st.success()) {
        error = path + ": " + st.describe();
        return false;
    }
    return true;
}

int cmd_load(const Args& args) {
    Options o;
    if (!parse(args, o, true)) {
        std::cerr << "usage: orvfile load FILE [--append] [--org O --length N [--key OFF:LEN]]\n";
        return 2;
    }
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(std::cin, line)) lines.push_back(line);
    std::string error;
    if (!load_lines(o.file, o.org, o.length, o.key, lines, o.append, error)) {
        std::cerr << "orvfile: " << error << "; nothing was written\n";
        return 1;
    }
    return 0;
}

}  // namespace orv::tools
