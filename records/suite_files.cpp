/*
 * Looks up a suite file's kind and moves STATIC.DAT's records between the engine and the caller's
 * strings, with one shared shape for both readers and the writer.
 */
#include "records/suite_files.h"

#include "records/data_files.h"

namespace orv {

std::optional<SuiteFileKind> suite_file_kind(const std::string& path) {
    const DataFile* f = data_file(path);
    if (!f) return std::nullopt;
    return SuiteFileKind{f->sequential, f->layout};
}

namespace {
const FileShape kPracticeShape{true, RecordLayout{Organisation::Indexed, practice::kLength, 0, 0}};
}  // namespace

FileStatus read_practice_records(Engine& e, std::span<std::string> records) {
    size_t n = 0;
    return e.each_record("STATIC.DAT", kPracticeShape,
                         [&](std::string_view, std::string_view record) {
                             // Records beyond the span are visited but dropped: with room for 2
                             // and 3 on file, the third changes nothing and n stays 2.
                             if (n < records.size()) records[n++].assign(record);
                         });
}

FileStatus read_practice_records(Engine& e, std::vector<std::string>& records) {
    // Emptied before the read, so a failed one leaves nothing from an earlier call.
    records.clear();
    return e.each_record(
        "STATIC.DAT", kPracticeShape,
        [&](std::string_view, std::string_view record) { records.emplace_back(record); });
}

FileStatus write_practice_records(Engine& e, const std::vector<std::string>& records) {
    std::vector<std::pair<std::string, std::string>> whole;
    for (const std::string& r : records) whole.emplace_back("", r);
    return e.write_whole("STATIC.DAT", kPracticeShape, whole, false);
}

}  // namespace orv
