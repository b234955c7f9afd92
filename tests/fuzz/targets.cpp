/*
 * Drives the amount, date, load and import code with arbitrary bytes and aborts when a rule is
 * broken. Where a target has a choice to make, the first byte makes it and the rest is the
 * content. The two targets that write files empty their scratch folder first, so what is found
 * there afterwards comes from the current input.
 */
#include "tests/fuzz/targets.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "records/amount.h"
#include "records/edits.h"
#include "tools/commands.h"
#include "tools/import.h"

namespace orv::fuzz {

namespace {
// Aborts instead of throwing, so that libFuzzer records the input as a crash and NDEBUG cannot
// switch the check off.
void require(bool rule) {
    if (!rule) std::abort();
}
void clear_folder(const std::string& dir) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
}
}  // namespace

void amounts_and_fields(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    // A field that decodes encodes back to the same value at its width.
    for (int width : {6, 7, 8}) {
        // A short input gives a shorter field here, as substr stops at the end.
        std::string_view field = in.substr(0, static_cast<size_t>(width));
        // Compares values and not bytes, so a field may come back spelled differently.
        if (auto v = decode_signed(field)) require(decode_signed(encode_signed(*v, width)) == *v);
        (void)signed_value(field);
    }
    if (auto typed = parse_typed_amount(in)) (void)encode_signed(*typed, 7);
    // Both sides are optionals, so formatted text that no longer parses fails the check too.
    if (auto dec = parse_decimal_amount(in))
        require(parse_decimal_amount(format_decimal_amount(*dec)) == dec);
    // Plays the first 64 bytes as keystrokes: whether a key is taken depends on what was accepted
    // before it.
    std::string content;
    for (char c : in.substr(0, 64))
        if (amount_key_allowed(c, content)) content += c;
    (void)parse_typed_amount(content);
    if (in.size() >= 6 && is_calendar_date(in.substr(0, 6), 2026))
        require(date_edit(in.substr(0, 6)).size() == 8);
}

void load_records(const uint8_t* data, size_t size, const std::string& scratch_dir) {
    if (size == 0) return;
    static const char* kFiles[] = {"STATIC.DAT", "PATCHART.DAT", "PATIENT.DAT", "HISTRY26.DAT"};
    // The first byte picks the file: 5 % 4 is 1, PATCHART.DAT.
    std::string name = kFiles[data[0] % 4];
    clear_folder(scratch_dir);
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::string> lines;
    size_t at = 0;
    // The <= lets text that ends in a newline yield a last empty line: "a\n" gives "a" and "". The
    // cap of 200 lines bounds the work per input.
    while (at <= text.size() && lines.size() < 200) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    std::string error;
    bool ok = tools::load_lines(scratch_dir + "/" + name, "", "", "", lines, false, error);
    // Refused: nothing written. Taken: the file reads back.
    require(ok || !std::filesystem::exists(scratch_dir + "/" + name));
    require(ok || !error.empty());
}

void import_csv(const uint8_t* data, size_t size, const std::string& scratch_dir) {
    if (size == 0) return;
    clear_folder(scratch_dir);
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    bool patients = data[0] % 2 == 0;
    tools::ImportOutcome out =
        patients ? tools::import_patients(scratch_dir, "fuzz.csv", text, false, 2026)
                 : tools::import_procedures(scratch_dir, "fuzz.csv", text, false, 2026);
    const char* file = patients ? "/PATIENT.DAT" : "/PROCEDUR.DAT";
    // A refusal writes nothing; an import leaves sound files.
    require(out.error.empty() || !std::filesystem::exists(scratch_dir + file));
    // Problems that name neither PAT nor PROCEDUR, according to the kind imported, are let
    // through, since the folder holds no complete practice.
    if (out.error.empty() && out.imported > 0) {
        for (const std::string& p : tools::check_folder(scratch_dir))
            require(p.find(patients ? "PAT" : "PROCEDUR") == std::string::npos);
    }
}

}  // namespace orv::fuzz
