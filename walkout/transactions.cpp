// The walkout's billing transactions, queued in ARTRANS.DAT after F4 when
// the practice has posting switched on. The records of one walkout reach
// the queue in one unit of the engine, so the queue holds all of them or
// none.
#include "records/layouts.h"
#include "records/suite_files.h"
#include "walkout/walkout.h"

namespace orv {

QueueOutcome create_posting_transactions(Runtime& rt, const PracticeRecords& practice,
                                         const std::string& m, const std::string& account,
                                         const WalkoutTable& table, bool with_charges) {
    using Kind = QueueOutcome::Kind;
    if (!practice.posting_on()) return {Kind::PostingOff, {}};
    rt.clear_screen();
    rt.display_at(10, 10, " CREATING POSTING TRANSACTIONS ", kReverse);
    if (!with_charges) return {Kind::NoCharges, {}};
    std::vector<std::string> records;
    std::string_view own = patient::chart_number.of(m);
    for (int n = 1; n <= table.count; ++n) {
        const std::string& line = table.lines[size_t(n - 1)];
        if (line.substr(0, 2) == "  ") continue;  // a description continuation line
        const std::string& e = table.entries[size_t(n - 1)];
        std::string rec(transaction::kLength, ' ');
        transaction::account_chart.put(rec, account);
        transaction::transaction_date.put(rec, e.substr(0, 6));
        transaction::transaction_type.put(rec, e.substr(18, 1));
        transaction::patient_chart.put(rec, own);
        transaction::procedure_code.put(rec, e.substr(13, 5));
        transaction::amount.put(rec, "0" + e.substr(6, 7));
        records.push_back(std::move(rec));
    }
    // A posting run or a backup holding the queue is waited for on the
    // program's clock, for a bounded time (io::LockWait). The clerk is told
    // why the screen waits, and what was typed meanwhile is dropped
    // afterwards, so an impatient Esc does not end the next selection.
    io::LockWait wait;
    wait.clock = &rt.clock;
    bool waited = false;
    wait.on_waiting = [&] {
        rt.display_at(23, 1, std::string(kColumns, ' '));
        rt.display_at(23, 10, kQueueBusyMessage, kHighlight | kBlink);
        waited = true;
    };
    Queued queued = Queued::No;
    FileStatus st = rt.engine().append_queue(records, wait, queued);
    if (waited) rt.term.discard_typed_keys();
    // A walkout without lines has nothing to lose.
    if (st.success() || records.empty()) queued = Queued::Yes;
    // Any refusal is the clerk's to hear about, whatever its class: a key
    // the server found taken (22) leaves the visit as unqueued as a full
    // disk (3x) does.
    // Never sent again from here, even when not known: the records may be
    // in the queue already, and the clerk, told so, decides.
    Kind kind = queued == Queued::Yes  ? Kind::Queued
                : queued == Queued::No ? Kind::NotQueued
                                       : Kind::MaybeQueued;
    return {kind, st.success() ? FileStatus() : st};
}

}  // namespace orv
