#include "records/suite_files.h"

#include <filesystem>

namespace orv {

std::optional<SuiteFileKind> suite_file_kind(const std::string& path) {
    std::string name = std::filesystem::path(path).filename().string();
    auto indexed = [](size_t len, size_t key) {
        return SuiteFileKind{false, RecordLayout{Organisation::Indexed, len, 0, key}};
    };
    if (name == "PATIENT.DAT")
        return SuiteFileKind{false, RecordLayout{Organisation::Relative, patient::kLength, 0, 0}};
    if (name == "PATNAME.DAT") return indexed(patname::kLength, patname::kKeyLength);
    if (name == "PATCHART.DAT") return indexed(patchart::kLength, 6);
    if (name == "PROCEDUR.DAT") return indexed(procedure::kLength, 5);
    if (name == "STATIC.DAT")
        return SuiteFileKind{true, RecordLayout{Organisation::Indexed, practice::kLength, 0, 0}};
    if (name == "ARTRANS.DAT")
        return SuiteFileKind{true, RecordLayout{Organisation::Indexed, transaction::kLength, 0, 0}};
    if (name.size() == 12 && name.compare(0, 6, "HISTRY") == 0 && name.compare(8, 4, ".DAT") == 0 &&
        std::isdigit(static_cast<unsigned char>(name[6])) &&
        std::isdigit(static_cast<unsigned char>(name[7])))
        return SuiteFileKind{false, history_file(name).layout()};
    return std::nullopt;
}

FileStatus read_practice_records(Engine& e, std::span<std::string> records) {
    size_t n = 0;
    FileShape shape{true, RecordLayout{Organisation::Indexed, practice::kLength, 0, 0}};
    return e.each_record("STATIC.DAT", shape, [&](std::string_view, std::string_view record) {
        if (n < records.size()) records[n++].assign(record);
    });
}

}  // namespace orv
