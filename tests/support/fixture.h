// A practice in a fresh temporary folder and a program run over it on the
// virtual terminal with a manual clock, for the scenario tests.
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "posting/posting.h"
#include "runtime/base/clock.h"
#include "runtime/printer/print_device.h"
#include "runtime/runtime.h"
#include "runtime/terminal/virtual_terminal.h"
#include "tests/support/test_server.h"

namespace orv::testing {

// The engines a practice can live on; the tests that hold for both take
// this as their parameter.
enum class EngineKind { Folder, Database };
inline const EngineKind kEveryEngine[] = {EngineKind::Folder, EngineKind::Database};
std::string engine_name(EngineKind kind);
inline void PrintTo(EngineKind kind, std::ostream* os) {
    *os << engine_name(kind);
}

// A workstation's fresh folder and the practice it works on: the folder
// itself, or a schema of its own in the test database server.
class TempDir {
  public:
    explicit TempDir(EngineKind kind = EngineKind::Folder);
    // A practice on a database of the test's own (a server it restarts).
    explicit TempDir(std::string database_setting);
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    EngineKind kind() const { return kind_; }
    // The ORVANTIC_DATABASE value of the practice: empty for the folder.
    std::string database() const;
    const TestSchema* schema() const { return schema_.get(); }
    // A new engine on the practice, as one program run opens it.
    std::unique_ptr<Engine> engine() const;

  private:
    std::string path_;
    EngineKind kind_;
    std::unique_ptr<TestSchema> schema_;
    std::string own_database_;
};

// Loads lines in the dump format into a file of the folder; fails the test
// on a refusal.
void load(const TempDir& dir, const std::string& name, const std::vector<std::string>& lines);
std::vector<std::string> dump(const TempDir& dir, const std::string& name);
// The same load, its refusal told in error instead of failing the test.
bool try_load(const TempDir& dir, const std::string& name, const std::vector<std::string>& lines,
              bool append, std::string& error);
// What orvfile check finds in the practice.
std::vector<std::string> check(const TempDir& dir);
std::string read_bytes(const std::string& path);

// The golden file tests/golden/name; with ORV_UPDATE_GOLDEN=1 in the
// environment it is first written from actual, to review with git diff.
std::string golden(const std::string& name, const std::string& actual);

// A patient record from its fields.
std::string patient_record(const std::string& chart, const std::string& last,
                           const std::string& first, const std::string& middle,
                           const std::string& responsible = "000000",
                           const std::string& birth = "540316",
                           const std::string& account = "000000");
std::string procedure_record(const std::string& code, const std::string& d1, const std::string& d2,
                             long fee_cents);

// The small practice most scenarios use: SMITH family (000123 holder, 000124
// MARY, 000125 JAMES) and SMITH JOAN 000150 sharing the key "SMITH     J";
// LEE ANNA 000130; procedures 00150 (two lines), 01110, 02140 (two lines).
// Without procedures: no PROCEDUR.DAT at all.
void make_practice(const TempDir& dir, bool posting_on = true, bool procedures = true);

// Patients added to a practice: master records (patient_record) into the
// slots from first_slot on, with their chart and name index records; each
// patient's name key must be new to the practice (sequence 01).
void add_patients(const TempDir& dir, long first_slot, const std::vector<std::string>& records);

// Chains of responsible parties added to make_practice's practice (slots
// 10 to 19): WHITE PAT 000300 -> SAM 000301 -> ANN 000302; BLACK AL 000400
// -> BO 000401 -> CY 000402 -> DI 000403; GREEN ED 000500 -> 000777 and
// GREY FAY 000600 -> GUS 000601 -> 000779, neither on file; and HISTRY92.DAT
// with the accounts 000302 (entries of PAT, SAM and ANN) and 000402 (AL).
void add_chains(const TempDir& dir);

// The queue's bytes, record after record, on either engine; and the queue
// set to these bytes (whole records).
std::string queue_bytes(const TempDir& dir);
void set_queue(const TempDir& dir, const std::string& bytes);

// A kept copy's name for a document printed at 10:00 on 03/15/92 (the form
// the server takes: time, program, chart, the document's SHA-256).
std::string kept_name(const std::string& document, const std::string& program = "KLV03016",
                      const std::string& chart = "000123");

// A billing transaction as the queue holds it.
std::string queue_record(const std::string& account, const std::string& date, char type,
                         const std::string& patient, const std::string& procedure,
                         const std::string& amount8);

// A posting run over the folder as cron runs it: no terminal, no chain to
// the menu. False when it ended in a report, whose text goes to last_words.
bool post_without_terminal(const TempDir& dir, PostingSummary* summary = nullptr,
                           PostingMethod method = PostingMethod::TakenFromAccountKeys,
                           std::string* last_words = nullptr);

// The small practice with two years of posted and sealed history (91 and
// 92, a charge and a credit payment of account 000123) and its journal.
void make_two_years_posted(const TempDir& dir);

// A queue over two years and a handful of accounts, several on one day,
// into history files that already hold entries (the fault tests' run).
// Account 000090 already has all 100 sequence numbers of one date and
// type, so a run keeps its two transactions of that date in the queue.
void make_posting_fixture(const TempDir& dir);
// The queue that run leaves: the empty-queue record and the two kept back.
std::string kept_back_queue();

// Records of want missing from got (lost) and of got beyond want (doubled).
std::pair<size_t, size_t> lost_and_doubled(const std::vector<std::string>& want,
                                           const std::vector<std::string>& got);

// Every record of every history file of the practice, file by file.
std::vector<std::string> all_history(const TempDir& dir);
// What verifying the seals of every history file of the practice finds,
// each problem after its file's name; empty when all verify.
std::vector<std::string> seal_problems(const TempDir& dir);

struct ProgramRun {
    explicit ProgramRun(const TempDir& dir, const std::string& keys = "",
                        const std::string& today = "920315");
    VirtualTerminal term;
    ManualClock clock;
    PrintDevice printer;
    Runtime rt;
    int code = -1;
    bool script_ended = false;
    // Runs the program until it ends or the keys run out.
    template <typename Program>
    ProgramRun& go(Program program) {
        try {
            code = program(rt);
        } catch (const RunEnd& e) {
            code = e.code;
        } catch (const ScriptEnded&) {
            script_ended = true;
        } catch (const TerminalGone& e) {
            code = e.code;
        }
        return *this;
    }
    std::string printed() const;
    const TempDir& dir;
};

}  // namespace orv::testing
