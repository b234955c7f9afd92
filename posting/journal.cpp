/*
 * Lays out the text block a posting run leaves in the journal, checks that the run's two counts of
 * the queue agree, and reads seals back out of journal text. A filled PostingJournal goes into
 * journal_block, which prints its totals as rows under shared type columns and calls control_check
 * itself unless the run ended in a failure. journal_seals goes the other way, gathering the sealed
 * lines into a map by file and batch that last_batch then queries. The wording of a sealed line is
 * therefore shared by writer and reader, and changing it in one place means changing it in the
 * other.
 */
#include "posting/journal.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "records/amount.h"
#include "records/edits.h"
#include "records/layouts.h"

namespace orv {
namespace {

// The side of the control check that is set against the queue. What an earlier, stopped run posted
// is still in the queue, so leaving it out would keep the rerun from balancing.
TypeTotals accounted_for(const PostingJournal& j) {
    TypeTotals t = j.earlier;
    t.add(j.kept_back);
    for (const JournalYear& y : j.years) t.add(y.posted);
    return t;
}

std::string money(const TypeTotal& t) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%6zu %12s", t.count, format_decimal_amount(t.cents).c_str());
    return buf;
}

// The answer goes to the heading and to each totals_line alike, so that rows and heading have the
// same number of columns.
bool any_other(const PostingJournal& j) {
    if (j.queue[TypeTotals::Other].count) return true;
    for (const JournalYear& y : j.years)
        if (y.posted[TypeTotals::Other].count) return true;
    return false;
}

std::string totals_line(const std::string& label, const TypeTotals& t, bool other) {
    char head[32];
    // Two blanks and 20 columns match the blank start of the heading; "posted HISTRY92.DAT" takes
    // 19 of them. A longer label pushes its row out of line, and one past 29 characters is cut by
    // the buffer.
    std::snprintf(head, sizeof head, "  %-20s", label.c_str());
    std::string line = head;
    // Other serves as the loop's bound when its column is left out, which works only while it is
    // the last kind.
    for (int k = 0; k < (other ? TypeTotals::kKinds : TypeTotals::Other); ++k)
        line += money(t[static_cast<TypeTotals::Kind>(k)]);
    return line + "\n";
}

// A queue record as the journal names it: account, date, type, procedure
// and amount.
std::string record_line(const std::string& r) {
    std::string_view proc = transaction::procedure_code.of(r);
    // An amount that does not decode is printed below as its raw field, so a damaged record can
    // still be named.
    auto cents = decode_signed(transaction::amount.of(r));
    return "account " + std::string(transaction::account_chart.of(r)) + " " +
           date_edit(transaction::transaction_date.of(r)) + " " +
           TypeTotals::word(transaction::transaction_type.of(r)) +
           (proc.find_first_not_of(' ') == std::string_view::npos ? "" : " " + std::string(proc)) +
           " " + (cents ? format_decimal_amount(*cents) : std::string(transaction::amount.of(r)));
}

}  // namespace

bool control_check(const PostingJournal& j, std::string& mismatch) {
    // The result is whether this string stayed empty, so text left from an earlier call would turn
    // a balanced run into a failed one.
    mismatch.clear();
    TypeTotals done = accounted_for(j);
    for (int k = 0; k < TypeTotals::kKinds; ++k) {
        auto kind = static_cast<TypeTotals::Kind>(k);
        const TypeTotal &q = j.queue[kind], &d = done[kind];
        // Count and cents must both match: two charges of 100.00 in the queue against one of 90.00
        // posted are reported, and the loop goes on to name further types.
        if (q == d) continue;
        if (!mismatch.empty()) mismatch += "; ";
        mismatch += std::string(TypeTotals::name(kind)) + ": queue " + std::to_string(q.count) +
                    " " + format_decimal_amount(q.cents) + ", posted and kept back " +
                    std::to_string(d.count) + " " + format_decimal_amount(d.cents);
    }
    // Records passed over are compared by number alone, since their money is not in the totals
    // above.
    if (j.queue_passed_over != j.passed_over) {
        if (!mismatch.empty()) mismatch += "; ";
        mismatch += "passed over: queue " + std::to_string(j.queue_passed_over) + ", sorted " +
                    std::to_string(j.passed_over);
    }
    return mismatch.empty();
}

std::string journal_block(const PostingJournal& j) {
    std::string b = j.when + "  posting run by " + j.user +
                    (j.login.empty() ? "" : " (database login " + j.login + ")") + "\n";
    b += "  ARTRANS.DAT: " + std::to_string(j.queue_records) + " records, " +
         std::to_string(j.queue_passed_over) + " passed over (account or date 000000 or 999999)\n";
    bool other = any_other(j);
    std::string head = "  " + std::string(20, ' ');
    for (int k = 0; k < (other ? TypeTotals::kKinds : TypeTotals::Other); ++k) {
        char col[32];
        // 19 is the width of one money() field: 6 for the count, a blank and 12 for the amount.
        std::snprintf(col, sizeof col, "%19s", TypeTotals::name(static_cast<TypeTotals::Kind>(k)));
        head += col;
    }
    b += head + "\n";
    b += totals_line("queue", j.queue, other);
    for (const JournalYear& y : j.years) b += totals_line("posted " + y.file, y.posted, other);
    if (j.earlier.count()) b += totals_line("posted earlier", j.earlier, other);
    // Either sign is enough, so that records named below do not appear without their row.
    if (j.kept_back.count() || !j.kept_back_records.empty())
        b += totals_line("kept back", j.kept_back, other);
    for (const JournalKeptBack& k : j.kept_back_records)
        b += "    kept back: " + record_line(k.record) + "\n      " + k.why + "\n";
    for (const std::string& r : j.passed_over_records)
        b += "    passed over: " + record_line(r) +
             "\n      an account or date of 000000 or 999999 is never posted; it went with the "
             "queue\n";
    for (const JournalYear& y : j.years) {
        // Batch 0 means no seal and prints nothing. The note under a baseline seal starts with
        // "(the", so journal_seals does not take it for a seal.
        if (y.baseline_batch)
            b += "  sealed " + y.file + " batch " + std::to_string(y.baseline_batch) + " chain " +
                 y.baseline_chain + "\n    (the " + std::to_string(y.baseline_records) +
                 " records it held when sealing began; unsealed before)\n";
        if (y.batch)
            b += "  sealed " + y.file + " batch " + std::to_string(y.batch) + " chain " + y.chain +
                 "\n";
    }
    if (!j.failure.empty()) {
        b += "  THE RUN ENDED IN A REPORT: " + j.failure +
             "\n  ARTRANS.DAT is as it was; the next run posts what this one did not\n";
    } else {
        std::string mismatch;
        // This only reports the verdict. The failure text says nothing was posted, so the caller
        // has to make the same check before it commits.
        if (control_check(j, mismatch))
            b += "  control check: queue = posted + kept back, to the cent: balanced\n";
        else
            b += "  CONTROL CHECK FAILED: " + mismatch +
                 "; nothing was posted and ARTRANS.DAT is as it was\n";
    }
    return b + "\n";
}

namespace {

// Words and numbers read off one line as a stream's >> reads them (blanks
// skipped, a number's digits taken up to the first other character), but
// without a stream per line: a journal grows by a block every night, and
// the run reads all of it before it posts.
class LineWords {
  public:
    // Only a view is kept, and the words handed out point into the same text, which must outlive
    // them.
    explicit LineWords(std::string_view line) : rest_(line) {}
    bool word(std::string_view& out) {
        skip_blanks();
        size_t end = 0;
        while (end < rest_.size() && !is_blank(rest_[end])) ++end;
        out = rest_.substr(0, end);
        rest_.remove_prefix(end);
        return !out.empty();
    }
    bool number(long& out) {
        skip_blanks();
        size_t end = 0;
        if (end < rest_.size() && (rest_[end] == '-' || rest_[end] == '+')) ++end;
        size_t digits = end;
        while (end < rest_.size() && rest_[end] >= '0' && rest_[end] <= '9') ++end;
        // No digits, as in "x" or a lone sign, is no number.
        if (end == digits) return false;
        // from_chars takes a minus but not a plus, so a leading plus is stepped over: "+7" gives
        // 7. Twenty nines overflow a long and are refused, while "3chain" gives 3 and leaves
        // "chain" as the next word.
        auto [past, error] =
            std::from_chars(rest_.data() + (rest_[0] == '+'), rest_.data() + end, out);
        if (error != std::errc() || past != rest_.data() + end) return false;
        rest_.remove_prefix(end);
        return true;
    }

  private:
    static bool is_blank(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }
    void skip_blanks() {
        while (!rest_.empty() && is_blank(rest_.front())) rest_.remove_prefix(1);
    }
    std::string_view rest_;
};

}  // namespace

JournalSeals journal_seals(const std::string& text, const std::string& journal_name) {
    JournalSeals out;
    std::string_view rest(text);
    while (!rest.empty()) {
        size_t end = std::min(rest.find('\n'), rest.size());
        LineWords words(rest.substr(0, end));
        // The last line may lack its line feed; end is then the size, and removing end + 1
        // characters would run past the view.
        rest.remove_prefix(std::min(end + 1, rest.size()));
        std::string_view sealed, file, batch_word, chain_word, hash;
        long batch = 0;
        // Each call consumes its word, so the order of these tests is the layout of the line.
        // Words after the hash are ignored, and a carriage return counts as a blank and does not
        // stick to it.
        if (!words.word(sealed) || sealed != "sealed" || !words.word(file) ||
            !words.word(batch_word) || batch_word != "batch" || !words.number(batch) ||
            !words.word(chain_word) || chain_word != "chain" || !words.word(hash))
            continue;
        // The map is touched only once the whole line has been read, so a damaged line leaves no
        // empty entry for its file. emplace keeps the first chain: batch 2 read with chains a, a
        // and c stays a and gives one conflict.
        auto [at, fresh] = out.chains[std::string(file)].emplace(batch, std::string(hash));
        if (!fresh && at->second != hash)
            out.conflicts.push_back(std::string(file) + ": batch " + std::to_string(batch) + ": " +
                                    journal_name + " records two different seals for it (chains " +
                                    at->second.substr(0, 8) + "... and " +
                                    std::string(hash.substr(0, 8)) +
                                    "...): the file was sealed afresh after its seals were "
                                    "removed");
    }
    return out;
}

long JournalSeals::last_batch(const std::string& file, std::string& chain) const {
    chain.clear();
    auto it = chains.find(file);
    if (it == chains.end() || it->second.empty()) return 0;
    // The map is ordered by batch number, so its last entry is the highest batch wherever its line
    // stood: with 7 and 8 recorded, 8 and its chain come back.
    chain = it->second.rbegin()->second;
    return it->second.rbegin()->first;
}

}  // namespace orv
