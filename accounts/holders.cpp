/*
 * Looks up account holders' master records, fits their names to a report column and sums the
 * entries of a single account. each_patient_of first learns from the chart index which slots it
 * wants, then picks those out of the master file. tally_account goes through the history year by
 * year and then the queue, filling one Tally by the same decode_entry and as-of rule as
 * read_ledger.
 */
#include "accounts/holders.h"

#include "records/edits.h"
#include "records/layouts.h"
#include "records/suite_files.h"
#include "runtime/storage/file_names.h"

namespace orv::accounts {

// Patients are handed over as the master file is read, not in chart order, and some may have been
// handed over before a failure returns false.
bool each_patient_of(Engine& engine, const std::set<std::string>& charts, const FoundPatient& found,
                     std::string& error) {
    if (charts.empty()) return true;
    // Keyed by slot, since the second pass meets slots and not charts. The index's record number
    // and the master's slot are matched as text, so both must be written alike.
    std::map<std::string, std::string> slot_to_chart;
    const FileShape index{
        false, RecordLayout{Organisation::Indexed, patchart::kLength, 0, patchart::kKeyLength}};
    FileStatus st =
        engine.each_record("PATCHART.DAT", index, [&](std::string_view, std::string_view r) {
            if (r.size() != patchart::kLength) return;
            std::string chart(patchart::chart_number.of(r));
            if (charts.count(chart))
                slot_to_chart[std::string(patchart::record_number.of(r))] = chart;
        });
    if (!st.success()) {
        error = engine.location("PATCHART.DAT") + ": " + st.describe();
        return false;
    }
    const FileShape master{false, RecordLayout{Organisation::Relative, patient::kLength, 0, 0}};
    st = engine.each_record("PATIENT.DAT", master, [&](std::string_view slot, std::string_view r) {
        auto at = slot_to_chart.find(std::string(slot));
        if (at == slot_to_chart.end() || r.size() != patient::kLength) return;
        // The index must point at the patient it names.
        if (patient::chart_number.of(r) == at->second) found(at->second, r);
    });
    if (!st.success()) {
        error = engine.location("PATIENT.DAT") + ": " + st.describe();
        return false;
    }
    return true;
}

// In 18 characters "SMITH, CHRISTOPHER Q" needs 20 and is passed over, while "SMITH, CHRISTOPHER"
// fits exactly.
std::string listed_name(const std::string& m, size_t width) {
    std::string last(up_to_double_blank(patient::last_name.of(m)));
    std::string first(up_to_double_blank(patient::first_name.of(m)));
    std::string_view middle = patient::middle_initial.of(m);
    // The whole name when it fits; else without the middle initial, then
    // with the first name's initial, rather than cut inside a word.
    const std::string forms[] = {
        last + ", " + first + (middle == " " ? "" : " " + std::string(middle)),
        last + ", " + first,
        last + ", " + first.substr(0, 1),
    };
    for (const std::string& form : forms)
        if (form.size() <= width) return FixedLine(width).add(form).str();
    // Reached when even the initial does not fit, as with a last name of 16 letters in 18
    // characters: 16, the comma and blank, and one more make 19.
    return FixedLine(width).add(forms[2]).str();
}

bool tally_account(Engine& engine, const std::string& account, const std::string& as_of,
                   int full_year_now, Tally& tally, std::string& error) {
    tally = Tally();
    // An as_of that is not a date gives -1, and since decoded entries have a day of 0 or later,
    // none is then counted.
    long as_of_day = day_number(as_of, full_year_now);
    std::vector<std::string> years;
    FileStatus st = history_files_by_year(engine, full_year_now, years);
    if (!st.success()) {
        error = st.describe();
        return false;
    }
    Entry e;
    for (const std::string& name : years) {
        IndexedFile f = history_file(engine, name);
        st = f.open_input();
        if (!st.success()) {
            error = engine.location(name) + ": " + st.describe();
            return false;
        }
        f.set_key(history::header_key(account));
        // Starts at the first key not below the account's, so an account without entries in this
        // year lands on another's record, or on none, and the loop ends at once.
        st = f.start_not_less();
        while (st.success()) {
            st = f.read_next();
            if (!st.success()) break;
            const std::string& r = f.record();
            if (history::account_chart.of(r) != account) break;
            // No reason is asked for: an entry that cannot be decoded is left out without a
            // warning, unlike in read_ledger.
            if (decode_entry(r, EntryFrom::History, full_year_now, e, nullptr) &&
                e.day <= as_of_day)
                tally.add(e, as_of_day);
        }
        (void)f.close_file();  // read only: nothing of it to keep
        // Running out of records also ends the loop without success, but it is not an error.
        if (st.error()) {
            error = engine.location(name) + ": " + st.describe();
            return false;
        }
    }
    if (!engine.exists(kQueueName)) return true;
    const FileShape queue{true, RecordLayout{Organisation::Indexed, transaction::kLength, 0, 0}};
    st = engine.each_record(kQueueName, queue, [&](std::string_view, std::string_view r) {
        // The queue is read from end to end and other accounts' entries skipped. It comes after
        // the history because Tally lets the later read of two payments on one date win.
        if (r.size() != transaction::kLength || transaction::account_chart.of(r) != account) return;
        if (decode_entry(r, EntryFrom::Queue, full_year_now, e, nullptr) && e.day <= as_of_day)
            tally.add(e, as_of_day);
    });
    if (!st.success()) {
        error = engine.location(kQueueName) + ": " + st.describe();
        return false;
    }
    return true;
}

}  // namespace orv::accounts
