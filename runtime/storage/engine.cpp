/*
 * Copies one file between engines by reading all its records, and a keyed file's notes, into
 * memory before writing any to the target.
 */
#include "runtime/storage/engine.h"

namespace orv {

FileStatus copy_file_records(Engine& from, const std::string& name, const FileShape& shape,
                             Engine& to) {
    std::vector<std::pair<std::string, std::string>> records;
    FileStatus st = from.each_record(name, shape, [&](std::string_view k, std::string_view r) {
        records.emplace_back(std::string(k), std::string(r));
    });
    // A sequential file has no notes, so one whole replacement finishes it; a failed read returns
    // before the target is touched.
    if (!st.success() || shape.sequential)
        return st.success() ? to.write_whole(name, shape, records, false) : st;
    std::vector<std::pair<std::string, std::string>> notes;
    {
        KeyedFile source(from, name, shape.layout);
        st = source.open_input();
        if (!st.success()) return st;
        st = source.each_note([&](std::string_view n, std::string_view v) {
            notes.emplace_back(std::string(n), std::string(v));
        });
        if (!st.success()) return st;
    }
    auto write = to.write_keyed(name, shape.layout, false, st);
    if (!write) return st;
    // The first failed insert stops both loops and skips the commit, so the target keeps its old
    // file.
    for (size_t i = 0; st.success() && i < records.size(); ++i)
        st = write->insert(records[i].first, records[i].second);
    for (size_t i = 0; st.success() && i < notes.size(); ++i)
        st = write->set_note(notes[i].first, notes[i].second);
    return st.success() ? write->commit() : st;
}

}  // namespace orv
