#include "records/suite_files.h"

#include "records/data_files.h"

namespace orv {

std::optional<SuiteFileKind> suite_file_kind(const std::string& path) {
    const DataFile* f = data_file(path);
    if (!f) return std::nullopt;
    return SuiteFileKind{f->sequential, f->layout};
}

FileStatus read_practice_records(Engine& e, std::span<std::string> records) {
    size_t n = 0;
    FileShape shape{true, RecordLayout{Organisation::Indexed, practice::kLength, 0, 0}};
    return e.each_record("STATIC.DAT", shape, [&](std::string_view, std::string_view record) {
        if (n < records.size()) records[n++].assign(record);
    });
}

}  // namespace orv
