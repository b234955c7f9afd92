// orvfile check: the invariants of the record layouts, file by file.
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "posting/history_seal.h"
#include "posting/journal.h"
#include "records/account_holder.h"
#include "records/amount.h"
#include "records/data_files.h"
#include "records/edits.h"
#include "records/layouts.h"
#include "records/suite_files.h"
#include "runtime/storage/engines.h"
#include "runtime/storage/file_names.h"
#include "runtime/storage/posix_io.h"
#include "tools/backup.h"
#include "tools/commands.h"
#include "tools/data_file.h"

namespace orv::tools {
namespace {

// Gathers problems and notices over one run on an engine it only refers to, so the engine has to
// outlive it. load reads a whole file into memory and strips the records whose fields cannot be
// picked out; the check methods then compare records within a file and across files. What the
// patient and procedure checks learn is kept in fields, with a flag that says whether the files
// behind it were read, and check_history leans on it later.
class Checker {
  public:
    // The files and the posting journal are the engine's.
    explicit Checker(Engine& engine) : engine_(engine), journal_(engine.journal_location()) {}

    // The order matters: the journal's seals, the account holders and the procedure codes have to
    // be in their fields before check_history uses them. Nothing is cleared at the start, so a
    // second call would add to the first one's findings.
    std::vector<std::string> run() {
        read_journal_seals();
        check_patients();
        check_procedures();
        check_static();
        check_queue();
        std::vector<std::string> names;
        // A practice whose files cannot be listed is not sound for want of
        // looking: its history files would go unchecked.
        FileStatus listed = engine_.list_files(names);
        if (!listed.success())
            problems_.push_back("the practice's files cannot be listed: " + listed.describe());
        for (const std::string& n : names)
            if (suite_file_kind(n) && n.rfind("HISTRY", 0) == 0) check_history(n);
        // check_history is reached only for listed files, so a sealed file that is gone as a whole
        // is caught here. Batches are ordered by number and rbegin gives the highest: for 1, 2 and
        // 5 the message names 5.
        for (const auto& [file, batches] : journal_seals_)
            if (!engine_.exists(file))
                problems_.push_back(file + ": missing, though " + kJournalName +
                                    " records its sealed batch " +
                                    std::to_string(batches.rbegin()->first));
        return problems_;
    }

    // Filled while run works, so it is read after run has returned.
    const std::vector<std::string>& notices() const { return notices_; }

  private:
    void problem(const std::string& file, const std::string& where, const std::string& what) {
        problems_.push_back(file + ": " + where + ": " + what);
    }

    // False tells the caller to skip its checks. A missing file is a problem only when required,
    // but one that is there and cannot be read is reported either way. Damaged records do not make
    // the result false; they are reported and left out of recs.
    bool load(const std::string& name, std::vector<Record>& recs, bool required) {
        FileKind kind;
        std::string err;
        resolve_kind(name, "", "", "", kind, err);
        if (!engine_.exists(name)) {
            if (required) problems_.push_back(name + ": missing");
            return false;
        }
        recs.clear();
        FileStatus st =
            for_each_record(engine_, name, kind, [&](const Record& r) { recs.push_back(r); });
        if (!st.success()) {
            problems_.push_back(name + ": cannot be read: " + st.describe());
            return false;
        }
        // A record of another length (written by another tool) is named and
        // left out of the checks below, which read its fields.
        size_t kept = 0;
        // Closes the gaps in place: kept is the next free place and never runs ahead of i. With a
        // bad record in the middle of three, the third moves from index 2 to index 1, kept ends at
        // 2 and resize drops the rest. The kept != i test avoids moving a record onto itself.
        for (size_t i = 0; i < recs.size(); ++i) {
            std::string misfiled = misfiled_under(kind, recs[i]);
            if (recs[i].data.size() == kind.layout.record_length && misfiled.empty()) {
                if (kept != i) recs[kept] = std::move(recs[i]);
                ++kept;
                continue;
            }
            std::string where =
                "record " + (recs[i].key.empty() ? std::to_string(i + 1) : printable(recs[i].key));
            if (!misfiled.empty())
                problem(name, where, misfiled);
            else
                problem(name, where,
                        "is " + std::to_string(recs[i].data.size()) +
                            " bytes, the layout's records " +
                            std::to_string(kind.layout.record_length) + ": the file is damaged");
        }
        recs.resize(kept);
        for (size_t i = 0; i < recs.size(); ++i) {
            const Record& r = recs[i];
            // Finds the first byte outside 32 to 126; bad ends at the size when there is none. A
            // record gets one message, for that byte's field, and stays in recs. Bytes from 128 up
            // fail whether char is signed or not: as negative numbers they miss the lower bound,
            // otherwise the upper.
            size_t bad = 0;
            while (bad < r.data.size() && r.data[bad] >= 32 && r.data[bad] <= 126) ++bad;
            if (bad < r.data.size())
                problem(name, "record " + (r.key.empty() ? std::to_string(i + 1) : r.key),
                        field_at(name, i, bad) + " holds bytes outside printable ASCII");
        }
        return true;
    }

    // Keeps raw bytes out of the messages: a key of 12, a zero byte and 34 comes out as 12?34.
    static std::string printable(std::string_view bytes) {
        std::string s;
        for (char c : bytes) s += c >= 32 && c <= 126 ? c : '?';
        return s;
    }

    // What is wrong with the key a keyed record is filed under: a relative
    // record's is not a slot, an indexed record's is not the key it holds.
    // Neither is written by the programs or the tools: a row edited by hand.
    static std::string misfiled_under(const FileKind& kind, const Record& r) {
        if (kind.sequential) return "";
        if (kind.layout.organisation == Organisation::Relative)
            return RelativeFile::slot_of(r.key) ? ""
                                                : "its slot is not 00001 to 99999: the file is "
                                                  "damaged";
        // The key could lie past the end of a short record, and load reports the wrong length
        // itself.
        if (r.data.size() != kind.layout.record_length) return "";
        std::string_view held =
            std::string_view(r.data).substr(kind.layout.key_offset, kind.layout.key_length);
        if (held == r.key) return "";
        return "holds key '" + printable(held) + "': the file is damaged";
    }

    // PATIENT.DAT holds the records by slot; PATCHART.DAT leads from a chart number to a slot and
    // PATNAME.DAT from a name to a slot. Files are compared only when both sides were loaded, so
    // that one missing file does not bring a message for each record of another.
    void check_patients() {
        std::vector<Record> master, charts, names;
        bool m = load("PATIENT.DAT", master, true);
        bool c = load("PATCHART.DAT", charts, true);
        bool n = load("PATNAME.DAT", names, true);
        std::map<std::string, std::string> slots;  // slot -> record
        std::set<std::string> chart_numbers;
        if (m)
            for (const Record& r : master) {
                slots[r.key] = r.data;
                std::string where = "slot " + r.key;
                std::string_view chart = patient::chart_number.of(r.data);
                if (!all_digits(chart) || is_control_value(chart))
                    problem("PATIENT.DAT", where,
                            "chart_number '" + std::string(chart) + "' is not a chart number");
                if (!all_digits(patient::birth_date.of(r.data)))
                    problem("PATIENT.DAT", where, "birth_date is not 6 digits");
                if (!all_digits(patient::responsible_chart.of(r.data)))
                    problem("PATIENT.DAT", where, "responsible_chart is not 6 digits");
                if (!all_digits(patient::account_number.of(r.data)))
                    problem("PATIENT.DAT", where, "account_number is not 6 digits");
                chart_numbers.insert(std::string(chart));
            }
        std::set<std::string> indexed_charts;
        if (c && m)
            for (const Record& r : charts) {
                std::string where = "chart " + r.key;
                indexed_charts.insert(r.key);
                std::string_view number = patchart::record_number.of(r.data);
                auto it = slots.find(std::string(number));
                // The tests go from the number's form to its meaning: not a slot, a slot without a
                // record, a slot whose record holds another chart number. The last one may use the
                // iterator because the test before it has ruled out the end.
                if (!RelativeFile::slot_of(number))
                    problem(
                        "PATCHART.DAT", where,
                        "record_number '" + std::string(number) + "' is not a slot 00001 to 99999");
                else if (it == slots.end())
                    problem("PATCHART.DAT", where, "record_number points to an empty slot");
                else if (patient::chart_number.of(it->second) != patchart::chart_number.of(r.data))
                    problem("PATCHART.DAT", where, "record_number points to another patient");
            }
        if (m && c)
            for (const Record& r : master) {
                // The reverse of the loop above, from the patients to the index: a patient whose
                // PATCHART.DAT record is gone is found only here. A responsible_chart of 000000
                // names no party and is not looked up.
                std::string_view resp = patient::responsible_chart.of(r.data);
                if (resp != "000000" && !indexed_charts.count(std::string(resp)))
                    problem("PATIENT.DAT", "slot " + r.key,
                            "responsible_chart " + std::string(resp) + " is not on file");
                if (!indexed_charts.count(std::string(patient::chart_number.of(r.data))))
                    problem("PATIENT.DAT", "slot " + r.key,
                            "chart number missing from PATCHART.DAT");
            }
        if (m && c) check_account_holders(master, charts, slots);
        if (n && m) {
            std::map<std::string, int> last_sequence;
            for (const Record& r : names) {
                std::string where = "key '" + r.key + "'";
                std::string_view number = patname::record_number.of(r.data);
                auto it = slots.find(std::string(number));
                if (!RelativeFile::slot_of(number)) {
                    problem(
                        "PATNAME.DAT", where,
                        "record_number '" + std::string(number) + "' is not a slot 00001 to 99999");
                    continue;
                }
                if (it == slots.end()) {
                    problem("PATNAME.DAT", where, "record_number points to an empty slot");
                    continue;
                }
                std::string expect = name_key_of(patient::last_name.of(it->second),
                                                 patient::first_name.of(it->second));
                if (r.key.substr(0, 11) != expect)
                    problem("PATNAME.DAT", where, "name key does not match the patient's name");
                std::string seq = r.key.substr(11, 2);
                // Characters 12 and 13 of the key number the records that share an 11-character
                // name key, starting from 1, and the test counts on key order. With 01, 02 and 04
                // the 04 is reported (expected 3); last_sequence then takes 4, so a following 05
                // passes and one gap gives one message. A sequence that is not digits counts as
                // the expected number.
                int want = last_sequence[r.key.substr(0, 11)] + 1;
                if (!all_digits(seq) || std::stoi(seq) != want)
                    problem(
                        "PATNAME.DAT", where,
                        "name_key_sequence leaves a gap (expected " + std::to_string(want) + ")");
                last_sequence[r.key.substr(0, 11)] = all_digits(seq) ? std::stoi(seq) : want;
            }
        }
    }

    // Every patient's account holder, by the rule the walkout queues and the
    // history program shows by. A chain of responsible parties is named:
    // the middle party's visits and those billed through it land on one
    // page, and a walkout of the old rule filed them under the middle
    // party, where no page shows them. The accounts the history program
    // reaches are kept for the history files' check.
    void check_account_holders(const std::vector<Record>& master, const std::vector<Record>& charts,
                               const std::map<std::string, std::string>& slots) {
        // Pointers into slots, which must stay unchanged while they are in use. A chart whose
        // record_number leads to no record is left out and then counts as not on file.
        std::map<std::string, const std::string*> by_chart;
        for (const Record& r : charts) {
            auto it = slots.find(std::string(patchart::record_number.of(r.data)));
            if (it != slots.end()) by_chart[r.key] = &it->second;
        }
        // Lets find_account_holder fetch a patient by chart from the records already in memory;
        // not_found is an ordinary answer here and means that the chart leads to no patient.
        auto read = [&](const std::string& chart, std::string& record) {
            auto it = by_chart.find(chart);
            if (it == by_chart.end()) return FileStatus::not_found();
            record = *it->second;
            return FileStatus::ok();
        };
        for (const Record& r : master) {
            AccountHolder holder = find_account_holder(r.data, read);
            // Only a holder that is on file makes its account reachable, while account_of_ takes
            // the holder's chart in either case, so that unreachable_why can name a missing party
            // too.
            if (holder.found()) reachable_accounts_.insert(holder.chart);
            account_of_[std::string(patient::chart_number.of(r.data))] = holder.chart;
            // It takes three charts to have a middle party, so shorter chains are passed over. The
            // message joins the charts in their order, as in 000101 -> 000102 -> 000103.
            if (holder.chain.size() < 3) continue;
            std::string chain;
            for (const std::string& chart : holder.chain)
                chain += (chain.empty() ? "" : " -> ") + chart;
            std::string what = "a chain of responsible parties, " + chain +
                               ": the walkout and the history program bill its visits to " +
                               holder.chart;
            if (!holder.found())
                what += ", which is not on file";
            else if (std::string_view further = responsible_party_of(holder.master);
                     !further.empty())
                what += "; " + holder.chart + "'s own responsible party " + std::string(further) +
                        " is not followed";
            problem("PATIENT.DAT", "slot " + r.key, what);
        }
        // Reached only when both patient files were loaded. While it is false, check_history says
        // nothing about accounts instead of calling them all unreachable.
        accounts_known_ = true;
    }

    void check_procedures() {
        std::vector<Record> recs;
        if (!load("PROCEDUR.DAT", recs, true)) return;
        // Set only after a successful load, so that an unreadable PROCEDUR.DAT does not make the
        // code of each history entry look unknown. A code whose record load left out is not in the
        // set, so entries that use it are reported as well.
        procedures_read_ = true;
        for (const Record& r : recs) procedure_codes_.insert(r.key);
        for (const Record& r : recs)
            if (!decode_signed(procedure::standard_fee.of(r.data)))
                problem("PROCEDUR.DAT", "code '" + r.key + "'",
                        "standard_fee is not a signed amount");
    }

    void check_static() {
        std::vector<Record> recs;
        if (!load("STATIC.DAT", recs, true)) return;
        // Counts what load has kept: a file of two records, one of them of the wrong length, gets
        // this message too.
        if (recs.size() < 2)
            problems_.push_back("STATIC.DAT: fewer than 2 records: no phone number, posting off");
    }

    // The queue and the history files hold these fields in different layouts, so the callers cut
    // them out and pass views into the record. The tests do not depend on each other, and one
    // record can give three messages.
    void check_transaction_fields(const std::string& file, const std::string& where,
                                  std::string_view type, std::string_view patient_chart,
                                  std::string_view amount) {
        if (type != "1" && type != "2" && type != "3")
            problem(file, where, "transaction_type '" + std::string(type) + "' is not 1, 2 or 3");
        if (!all_digits(patient_chart)) problem(file, where, "patient_chart is not 6 digits");
        if (!decode_signed(amount)) problem(file, where, "amount is not a signed amount");
    }

    void check_queue() {
        if (engine_.exists("ARTRANS.DAT.append"))
            problems_.push_back(
                "ARTRANS.DAT: a walkout died while appending (ARTRANS.DAT.append is there); the "
                "next walkout or posting run takes its records back out");
        std::vector<Record> recs;
        if (!load(kQueueName, recs, false)) return;
        for (size_t i = 0; i < recs.size(); ++i) {
            const std::string& d = recs[i].data;
            std::string where = "record " + std::to_string(i + 1);
            std::string_view acct = transaction::account_chart.of(d);
            std::string_view date = transaction::transaction_date.of(d);
            // Control entries are passed over before the tests, since they are not held to a
            // transaction's chart, date, type and amount.
            if (is_control_entry(acct, date)) continue;
            if (!all_digits(acct)) problem(kQueueName, where, "account_chart is not 6 digits");
            if (!is_calendar_date(date, 2099))
                problem(kQueueName, where, "transaction_date is not a date");
            check_transaction_fields(kQueueName, where, transaction::transaction_type.of(d),
                                     transaction::patient_chart.of(d), transaction::amount.of(d));
        }
    }

    // The seals each posting run wrote down in the journal: a file whose
    // seals were rewritten or removed as a whole no longer agrees with it,
    // and a batch the journal records twice, under two chains, was sealed
    // afresh after its seals were taken out.
    void read_journal_seals() {
        std::string text;
        if (!engine_.read_journal(text).success()) return;
        JournalSeals seals = journal_seals(text, journal_);
        journal_seals_ = std::move(seals.chains);
        for (std::string& c : seals.conflicts) problems_.push_back(std::move(c));
    }

    void check_seals(const std::string& name) {
        IndexedFile file = history_file(engine_, name);
        if (!file.open_input().success()) return;  // load reported it
        SealCheck seals = verify_seals(file);
        untested(file.close_file());  // read only
        for (const std::string& p : seals.problems) problems_.push_back(name + ": " + p);
        auto journal = journal_seals_.find(name);
        // A file the journal does not mention is held to its own seals only. For the others the
        // loop goes from the journal to the file and tells two cases apart: the batch is not in
        // the file, or it is there under another hash. found points into seals.seals, which lives
        // to the end of the method.
        if (journal != journal_seals_.end()) {
            for (const auto& [batch, hash] : journal->second) {
                const Seal* found = nullptr;
                for (const Seal& s : seals.seals)
                    if (s.batch == batch) found = &s;
                if (!found)
                    problems_.push_back(name + ": batch " + std::to_string(batch) + ", which " +
                                        journal_ + " records, is not in the file");
                else if (found->hash != hash)
                    problems_.push_back(name + ": batch " + std::to_string(batch) +
                                        " differs from the seal " + journal_ + " records");
            }
        }
        // Unsealed records are a notice and not a problem, so they do not fail the check.
        if (!seals.sealed)
            notices_.push_back(name + ": not sealed yet; the next posting run into it seals the " +
                               "records it holds");
        for (const Seal& s : seals.seals)
            if (s.unsealed_before)
                notices_.push_back(name + ": batch " + std::to_string(s.batch) + " sealed the " +
                                   std::to_string(s.records) + " records the file held on " +
                                   s.at.substr(0, 10) + "; what came before is not sealed");
    }

    // Walks the file once and works on a change of account, which is the first 6 characters of the
    // key. When it changes, close_account judges the account just ended by the flags and the count
    // gathered for it, so an account's records have to stand together, as key order puts them.
    void check_history(const std::string& name) {
        std::vector<Record> recs;
        if (!load(name, recs, false)) return;
        check_seals(name);
        std::string account;
        bool header = false, trailer = false, any = false;
        size_t entries = 0;
        // Captures by reference, so it judges what the loop has gathered at the moment of the
        // call. The first call comes before there is an account, hence the test for an empty one.
        // An account with a header or a trailer but no entries passes, since any is still false.
        auto close_account = [&] {
            if (account.empty()) return;
            if (any && !header)
                problem(name, "account " + account, "transactions without a header record");
            if (any && !trailer)
                problem(name, "account " + account, "transactions without a trailer record");
            // Entries the history program never shows: no patient's account
            // holder is this account.
            if (any && accounts_known_ && !reachable_accounts_.count(account))
                problem(name, "account " + account,
                        std::to_string(entries) + (entries == 1 ? " entry" : " entries") +
                            " filed under an account no patient's history leads to (" +
                            unreachable_why(account) + "): the history program never shows " +
                            (entries == 1 ? "it" : "them"));
        };
        for (const Record& r : recs) {
            std::string acct = r.key.substr(0, 6);
            // With records of accounts 000120, 000120 and 000121, the third one closes 000120
            // before the flags and the count start again for 000121.
            if (acct != account) {
                close_account();
                account = acct;
                header = trailer = any = false;
                entries = 0;
            }
            std::string_view date = history::transaction_date.of(r.data);
            // Header and trailer records are told by special values in the date field, so they are
            // sorted out before the tests of a transaction's year and fields.
            if (date == history::kHeaderDate) {
                header = true;
                continue;
            }
            if (date == history::kTrailerDate) {
                trailer = true;
                continue;
            }
            any = true;
            ++entries;
            // trailer was set by an earlier record of the same account, so this entry stands
            // behind it.
            if (trailer) problem(name, "key " + r.key, "transaction after the account's trailer");
            // The two characters after HISTRY are the file's year: in a file whose name goes on
            // with 98, a date that begins with 99 is reported.
            std::string yy = name.substr(6, 2);
            if (date.substr(0, 2) != yy)
                problem(name, "key " + r.key, "transaction_date is not of the file's year");
            check_transaction_fields(name, "key " + r.key, history::transaction_type.of(r.data),
                                     history::patient_chart.of(r.data), history::amount.of(r.data));
            // The history display and the annual statement look up every
            // entry but a payment or an adjustment in PROCEDUR.DAT, and
            // stop on one that is not there.
            std::string_view type = history::transaction_type.of(r.data);
            std::string code(history::procedure_code.of(r.data));
            if (procedures_read_ && type != "2" && type != "3" && !procedure_codes_.count(code))
                problem(name, "key " + r.key,
                        "procedure_code '" + code +
                            "' is not in PROCEDUR.DAT: the history display and the annual "
                            "statement stop on it");
        }
        // The last account has no following one to close it.
        close_account();
    }

    // Why a chart is no account the history program shows.
    std::string unreachable_why(const std::string& account) const {
        // Tells a chart that no patient holds from one whose visits go to another account: if
        // 000101 has 000102 as its holder, the answer is "000101 is billed to 000102". Only of use
        // once check_account_holders has filled the map.
        auto it = account_of_.find(account);
        if (it == account_of_.end()) return account + " is not on file";
        return account + " is billed to " + it->second;
    }

    Engine& engine_;
    std::string journal_;  // how the journal is named in problems
    // problems_ decides the exit code of cmd_check; notices_ is only printed.
    std::vector<std::string> problems_, notices_;
    std::map<std::string, std::map<long, std::string>> journal_seals_;  // file -> batch -> hash
    bool procedures_read_ = false;  // PROCEDUR.DAT could be read
    // The patient files could be read: the accounts the history program
    // shows, and each patient's account holder (missing parties' included).
    bool accounts_known_ = false;
    std::set<std::string> reachable_accounts_;
    std::map<std::string, std::string> account_of_;
    std::set<std::string> procedure_codes_;
};

}  // namespace

// A null notices means that the caller does not want them; otherwise the list is replaced, not
// added to.
std::vector<std::string> check_practice(Engine& engine, std::vector<std::string>* notices) {
    Checker checker(engine);
    std::vector<std::string> problems = checker.run();
    if (notices) *notices = checker.notices();
    return problems;
}

std::vector<std::string> check_folder(const std::string& dir, std::vector<std::string>* notices) {
    auto folder = folder_engine(dir);
    return check_practice(*folder, notices);
}

// Returns 2 for wrong use, 1 when there is a problem and 0 when there is none. Notices are printed
// ahead of the problems and do not change the code.
int cmd_check(const Args& args) {
    if (args.size() > 1) {
        std::cerr << "usage: orvfile check [DIR]\n";
        return 2;
    }
    // Without a folder: the practice this run works on (the database
    // ORVANTIC_DATABASE names, or the current folder).
    if (args.empty() && on_database()) {
        std::vector<std::string> notices;
        auto problems = check_practice(data_engine(), &notices);
        for (const std::string& n : notices) std::cout << n << "\n";
        for (const std::string& p : problems) std::cout << p << "\n";
        if (problems.empty())
            std::cout << "orvfile: the files in " << data_engine().describe() << " are sound\n";
        return problems.empty() ? 0 : 1;
    }
    std::string dir = args.empty() ? "." : args[0];
    // The manifest's findings share one list with those of the record checks, so either can make
    // the result 1. A file copied whole but unsound at its source passes the first and is found by
    // the second.
    auto problems = check_manifest(dir);
    std::vector<std::string> notices;
    for (const std::string& p : check_folder(dir, &notices)) problems.push_back(p);
    for (const std::string& n : notices) std::cout << n << "\n";
    for (const std::string& p : problems) std::cout << p << "\n";
    if (problems.empty()) std::cout << "orvfile: the files in " << dir << " are sound\n";
    return problems.empty() ? 0 : 1;
}

}  // namespace orv::tools
