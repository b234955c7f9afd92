/*
 * Stands between a program's record area and the engine's store: each call first checks that the
 * file is open, and open for writing where it changes something, then hands the work to the store.
 * Reads of whole records are checked before they reach the record area, so a failed read leaves
 * the last good record there. Indexed files take their key from inside the record, while relative
 * files turn a slot number into a five-digit key. The calls need a successful open first, and no
 * second open works until the file is closed.
 */
#include "runtime/storage/keyed_file.h"

#include <cstdio>

#include "runtime/storage/engine.h"

namespace orv {

// The engine is kept as a pointer and not owned, so it must outlive the file. The path is worked
// out from name_, not from the moved-from argument, so name_ has to be declared before path_ in
// the class.
KeyedFile::KeyedFile(Engine& engine, std::string name, RecordLayout layout)
    : engine_(&engine), name_(std::move(name)), path_(engine.location(name_)), layout_(layout) {}

// Takes effect at the next open, which passes name_ to the engine; a store already open is left as
// it is.
void KeyedFile::set_name(const std::string& name) {
    name_ = name;
    path_ = engine_->location(name);
}

FileStatus KeyedFile::open(OpenMode mode) {
    if (store_) return set(FileStatus::already_open(path_ + " is already open"));
    FileStatus st;
    store_ = engine_->open_keyed(name_, mode, layout_, st);
    mode_ = mode;
    // Kept so that a later read or write on the unopened file can say why its open failed; a
    // successful open clears it.
    open_failure_ = st.success() ? "" : " (its open failed: " + st.describe() + ")";
    return set(st);
}

FileStatus KeyedFile::close_file() {
    if (!store_) return set(FileStatus::not_open(path_ + " is not open"));
    store_.reset();
    return set(FileStatus::ok());
}

// A read or start on a file that is not open is "47", a write "48", as
// the file statuses have them; a close of one "42".
FileStatus KeyedFile::require_open() {
    if (!store_) return FileStatus::read_not_open(path_ + " is not open" + open_failure_);
    return FileStatus::ok();
}

// A file that is not open and one open for input both give bad_mode, with different reasons; the
// other modes pass.
FileStatus KeyedFile::require_writable() {
    if (!store_) return FileStatus::bad_mode(path_ + " is not open" + open_failure_);
    if (mode_ == OpenMode::Input) return FileStatus::bad_mode(path_ + " is open for input only");
    return FileStatus::ok();
}

FileStatus KeyedFile::check_length(std::string_view key, const std::string& record) const {
    if (record.size() == layout_.record_length) return FileStatus::ok();
    std::string shown;
    // Bytes outside printable ASCII are shown as '?', so a damaged key cannot upset the message.
    for (char c : key) shown += c >= 32 && c <= 126 ? c : '?';
    return FileStatus::io_error(path_ + ": the record of key '" + shown + "' is " +
                                std::to_string(record.size()) + " bytes, not " +
                                std::to_string(layout_.record_length) + ": the file is damaged");
}

// An indexed record is filed under the key it holds; one under another key
// (a row edited on the server, a tool that wrote the wrong key) would show
// another patient or account than the one asked for.
FileStatus KeyedFile::check_key(std::string_view key, const std::string& record) const {
    // Needs check_length to have passed: substr throws if the record ends before the key's offset,
    // and a short record would give a short key.
    std::string_view held = std::string_view(record).substr(layout_.key_offset, layout_.key_length);
    if (held == key) return FileStatus::ok();
    auto shown = [](std::string_view k) {
        std::string s;
        for (char c : k) s += c >= 32 && c <= 126 ? c : '?';
        return s;
    };
    return FileStatus::io_error(path_ + ": the record of key '" + shown(key) + "' holds key '" +
                                shown(held) + "': the file is damaged");
}

FileStatus KeyedFile::begin_unit() {
    FileStatus st = require_writable();
    return set(st.success() ? store_->begin_unit() : st);
}

FileStatus KeyedFile::commit_unit() {
    FileStatus st = require_writable();
    return set(st.success() ? store_->commit_unit() : st);
}

// Needs no writable mode and gives no status, so it can be called on a file that never opened.
void KeyedFile::rollback_unit() {
    if (store_) store_->rollback_unit();
}

// The record goes into a local string and its length and key are not checked: a damaged record
// still counts as on file, and the record area stays untouched.
FileStatus KeyedFile::key_on_file(std::string_view key) {
    FileStatus st = require_open();
    if (!st.success()) return set(st);
    std::string record;
    return set(store_->read_key(key, record));
}

FileStatus KeyedFile::each_key_between(std::string_view low, std::string_view high,
                                       const std::function<void(std::string_view)>& each) {
    FileStatus st = require_open();
    return set(st.success() ? store_->each_key_between(low, high, each) : st);
}

FileStatus KeyedFile::each_key_in_ranges(
    const std::vector<std::pair<std::string, std::string>>& ranges,
    const std::function<void(std::string_view)>& each) {
    FileStatus st = require_open();
    return set(st.success() ? store_->each_key_in_ranges(ranges, each) : st);
}

FileStatus KeyedFile::each_record(
    const std::function<void(std::string_view, std::string_view)>& each) {
    FileStatus st = require_open();
    return set(st.success() ? store_->each_record(each) : st);
}

FileStatus KeyedFile::get_note(std::string_view name, std::string& value) {
    FileStatus st = require_open();
    return set(st.success() ? store_->get_note(name, value) : st);
}

FileStatus KeyedFile::set_note(std::string_view name, std::string_view value) {
    FileStatus st = require_writable();
    return set(st.success() ? store_->set_note(name, value) : st);
}

FileStatus KeyedFile::each_note(
    const std::function<void(std::string_view, std::string_view)>& each) {
    FileStatus st = require_open();
    return set(st.success() ? store_->each_note(each) : st);
}

IndexedFile::IndexedFile(Engine& engine, std::string name, size_t record_length, size_t key_offset,
                         size_t key_length, size_t page_size)
    : KeyedFile(
          engine, std::move(name),
          RecordLayout{Organisation::Indexed, record_length, key_offset, key_length, page_size}),
      record_(record_length, ' ') {}

// Fits the key to its exact width, so the record keeps its length: with a key length of 5, "AB"
// becomes "AB" and three spaces, and "ABCDEFG" becomes "ABCDE".
void IndexedFile::set_key(std::string_view key) {
    std::string k(key.substr(0, layout_.key_length));
    k.resize(layout_.key_length, ' ');
    record_.replace(layout_.key_offset, layout_.key_length, k);
}

// Looks up the key now in the record area, usually put there by set_key. The length is checked
// before the key, and record_ is replaced only when both hold.
FileStatus IndexedFile::read_key() {
    FileStatus st = require_open();
    if (!st.success()) return set(st);
    std::string rec, k = key();
    st = store_->read_key(k, rec);
    if (st.success()) st = check_length(k, rec);
    if (st.success()) st = check_key(k, rec);
    if (st.success()) record_ = rec;
    return set(st);
}

FileStatus IndexedFile::read_next() {
    FileStatus st = require_open();
    if (!st.success()) return set(st);
    std::string k, rec;
    st = store_->read_next(k, rec);
    if (st.success()) st = check_length(k, rec);
    if (st.success()) st = check_key(k, rec);
    if (st.success()) record_ = rec;
    return set(st);
}

// Positions by the key in the record area and leaves the record itself alone; read_next then
// fetches records through the same store.
FileStatus IndexedFile::start_not_less() {
    FileStatus st = require_open();
    if (!st.success()) return set(st);
    return set(store_->start_not_less(key()));
}

FileStatus IndexedFile::write_record() {
    FileStatus st = require_writable();
    if (!st.success()) return set(st);
    // Brings the record back to the layout's length before the key is taken from it: a shorter one
    // is filled with spaces, a longer one loses its tail.
    record_.resize(layout_.record_length, ' ');
    return set(store_->insert(key(), record_));
}

// The key offset and length are 0 because the slot is not held in the record, so reads here check
// the length but have no key to compare.
RelativeFile::RelativeFile(Engine& engine, std::string name, size_t record_length)
    : KeyedFile(engine, std::move(name), RecordLayout{Organisation::Relative, record_length, 0, 0}),
      record_(record_length, ' ') {}

// Zero padding makes the keys sort as text in slot order: 9 gives "00009", which comes before
// "00010". The range check also keeps the text to five digits and its end mark, within the buffer.
std::optional<std::string> RelativeFile::slot_key(long slot) {
    if (slot < 1 || slot > 99999) return std::nullopt;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%05ld", slot);
    return std::string(buf);
}

// The reverse of slot_key: "00042" runs through 0, 0, 0, 4 to 42. Any other length, a non-digit or
// "00000" gives no slot.
std::optional<long> RelativeFile::slot_of(std::string_view five) {
    if (five.size() != 5) return std::nullopt;
    long n = 0;
    for (char c : five) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n == 0) return std::nullopt;
    return n;
}

FileStatus RelativeFile::read_key(long slot) {
    FileStatus st = require_open();
    if (!st.success()) return set(st);
    auto key = slot_key(slot);
    // A slot outside 1 to 99999 can hold no record, so reading it is simply not found;
    // write_record calls the same slot out of range.
    if (!key) return set(FileStatus::not_found());
    std::string rec;
    st = store_->read_key(*key, rec);
    if (st.success()) st = check_length(*key, rec);
    if (st.success()) record_ = rec;
    return set(st);
}

FileStatus RelativeFile::read_next(long& slot) {
    FileStatus st = require_open();
    if (!st.success()) return set(st);
    std::string k, rec;
    st = store_->read_next(k, rec);
    if (!st.success()) return set(st);
    std::optional<long> n = slot_of(k);
    if (!n)
        return set(FileStatus::io_error(path_ + ": a record's slot '" + k +
                                        "' is not 00001 to 99999: the file is damaged"));
    // The caller's slot and the record area change together, and only after the key and the length
    // have both passed.
    st = check_length(k, rec);
    if (st.success()) {
        record_ = rec;
        slot = *n;
    }
    return set(st);
}

FileStatus RelativeFile::write_record(long slot) {
    FileStatus st = require_writable();
    if (!st.success()) return set(st);
    auto key = slot_key(slot);
    if (!key) return set(FileStatus::out_of_range("slot out of range"));
    record_.resize(layout_.record_length, ' ');
    return set(store_->insert(*key, record_));
}

}  // namespace orv
