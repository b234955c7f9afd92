// orvfile: the practice's data files from the shell: load, dump, check,
// import, export, back up, set the practice's data, make a demo practice.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "runtime/engine_choice.h"
#include "screens/program_main.h"
#include "tools/commands.h"

namespace {

// One row of the table that the usage list, the help text and the dispatch in run share. A new row
// makes a command known to all three, but works_of and reads_only pick commands out by name on
// their own, so a new or renamed command has to be looked at there too.
struct Command {
    const char* name;
    // Printed straight after "usage: orvfile ", so it begins with the command's own name and
    // carries no newline.
    const char* synopsis;
    // Printed after a blank line with nothing added behind it, so the text brings its own last
    // newline.
    const char* help;
    // Gets the words after the command's name. What it returns becomes the exit status, except
    // that a 0 turns into 1 when standard output could not be written.
    int (*run)(const orv::tools::Args&);
    // A row that leaves this out, as demo does, is refused by run while the variable is set.
    bool on_database = false;  // acts on ORVANTIC_DATABASE when it is set
};

// On a database, the roles one of which a command's login needs; none:
// whatever the server lets the login do (dump, export, a check of a
// backup's folder, roles, which reports right by right what was granted).
std::vector<std::string> works_of(const std::string& command, const orv::tools::Args& args) {
    // Arguments decide for two of these. A bare check looks at the practice itself and needs the
    // owner, while check DIR falls through to no role; practice is the other way round, since
    // without options it only shows the settings and with one, such as --posting off, it changes
    // them.
    if (command == "load" || command == "import-patients" || command == "import-procedures" ||
        command == "backup" || (command == "check" && args.empty()) ||
        (command == "practice" && !args.empty()))
        return {"owner"};
    if (command == "daysheet" || command == "reprint") return {"front desk", "posting", "owner"};
    // An empty list makes run skip the role question altogether. aging, statements and
    // copy-practice end here as well, so a right their login lacks shows only once the command is
    // at work.
    return {};
}

// The reports that write nothing to the practice, which on a formation a
// standby serves, so that month-end reports do not load the primary; a
// printed report keeps its copy on the primary.
bool reads_only(const std::string& command, const orv::tools::Args& args) {
    // Matched as a whole word anywhere among the arguments; it matters only to aging and daysheet
    // below.
    bool printed = std::find(args.begin(), args.end(), "--print") != args.end();
    // The first three count as reading whatever their arguments. aging --csv is true, aging
    // --print is false because the kept copy has to be written. statements is not named, even
    // without --print, because other options of it record in STATMENT.DAT. A command that writes
    // to the practice must not be added here, or it could be given an engine meant for reports.
    return command == "export" || command == "backup" || command == "check" ||
           ((command == "aging" || command == "daysheet") && !printed);
}

// Searched from the top by exact name, and listed by usage in this same order. The neighbouring
// string literals of a help text join into one, so each line needs its own \n.
const Command kCommands[] = {
    {"dump", "dump FILE [--org O --length N [--key OFF:LEN]]",
     "Writes the records of FILE to standard output, one a line: key order for an\n"
     "indexed file, file order for a sequential one; a relative file's line starts\n"
     "with the 5-digit slot and a blank. The layout comes from the file's name;\n"
     "--org (sequential, indexed, relative), --length and --key name it for others.\n",
     orv::tools::cmd_dump, true},
    {"load", "load FILE [--append] [--allow-empty] [--org O --length N [--key OFF:LEN]]",
     "Reads records from standard input in the dump's line format into FILE. A\n"
     "short line is padded with blanks; a long line, a duplicate key, a bad slot or\n"
     "a character outside printable ASCII is refused with its line number, and\n"
     "then nothing is written. Without --append the file is replaced whole.\n"
     "Standard input that cannot be read (closed, a folder, a read error) is an\n"
     "error and nothing is written. An input without records empties the file\n"
     "only with --allow-empty; without it the file is left as it was, exit 1.\n",
     orv::tools::cmd_load, true},
    {"check", "check [DIR]",
     "Checks the suite's files in DIR (default .) against the rules of their record\n"
     "layouts, each history file against its seals and the seals POSTING.LOG\n"
     "records (a posted record changed, added or removed outside a posting run is\n"
     "named by its key), and a backup's files against its manifest. Prints each\n"
     "fault with the file, the record and the field; exit 1 when there is any.\n"
     "Without DIR and with ORVANTIC_DATABASE set, checks the practice in that\n"
     "database, against its posting journal (orv_journal).\n",
     orv::tools::cmd_check, true},
    {"import-patients", "import-patients FILE.csv [--append]",
     "Builds PATIENT.DAT, PATCHART.DAT and PATNAME.DAT from a CSV file whose header\n"
     "row names its columns, in any order: chart_number, last_name, first_name\n"
     "(required), middle_initial, address_line_1, address_line_2, birth_date\n"
     "(YYMMDD, YYYY-MM-DD or MM/DD/YYYY; also named birth_date_yymmdd),\n"
     "account_number, responsible_chart. A chart number is 1 to 6 digits, the\n"
     "leading zeros a spreadsheet drops put back (1001 is 001001). Every row is\n"
     "checked first; every refused row is named with its line and fields (past\n"
     "100 rows the rest are counted) and nothing is written. The record keeps two\n"
     "digits of a birth year, read back as the latest year not after this one\n"
     "ending in them; a four-digit year of another century is warned of, naming\n"
     "the rows. --append adds to the patients already on file.\n",
     orv::tools::cmd_import_patients, true},
    {"import-procedures", "import-procedures FILE.csv [--append]",
     "Builds PROCEDUR.DAT from a CSV file with the columns procedure_code (5 digits\n"
     "or capitals), description_1, description_2 (optional) and standard_fee\n"
     "(as the walkout takes amounts: 12.50, 85, \"1,100.00\"). Refusals as for\n"
     "import-patients.\n",
     orv::tools::cmd_import_procedures, true},
    {"export", "export FILE --csv [--raw]",
     "Writes FILE as CSV to standard output. A history file (HISTRYyy.DAT) gives\n"
     "its entries for the accountant: no account header or trailer rows, the date\n"
     "in full (2026-03-07), the type as a word (charge, payment, adjustment,\n"
     "other), the signed amount (-10.00), the insurance flag as insurance or\n"
     "personal. --raw, and any other file: one column per named field, amounts as\n"
     "signed decimals, transaction dates as ISO dates, a birth date as the record\n"
     "holds it (birth_date_yymmdd).\n",
     orv::tools::cmd_export, true},
    {"backup", "backup DIR",
     "Copies every data file of the current folder and POSTING.LOG into DIR, whole\n"
     "even while a program writes them (a posting run is waited for), with a\n"
     "MANIFEST of names, sizes and SHA-256 sums. `orvfile check DIR` verifies the\n"
     "copy. A file another program keeps locked for 30 s stops the backup, said,\n"
     "and lets the queue go. With ORVANTIC_DATABASE set, the database is read in one\n"
     "snapshot and written as the same checked folder backup, its posting journal\n"
     "as POSTING.LOG. The kept copies of printed documents go into DIR/PRINTED,\n"
     "each checked against its SHA-256 first and listed in the MANIFEST; a changed\n"
     "one is named and stops the backup.\n",
     orv::tools::cmd_backup, true},
    {"daysheet", "daysheet [--date MM/DD/YY] [--print]",
     "Lists the day's transactions (today's, or the date given), queued and posted,\n"
     "one a line (account, chart, type, procedure, amount, queued or posted), and\n"
     "their totals by type with the count, for balancing the cash drawer at\n"
     "closing. --print sends it to the printer (ORVANTIC_LPT1) instead. With\n"
     "ORVANTIC_DATABASE set, the day is the database's.\n",
     orv::tools::cmd_daysheet, true},
    {"reprint", "reprint --chart N [--last | --date MM/DD/YY] | reprint --list --chart N",
     "Sends a kept copy of a printed document (PRINTED/ in the practice's folder;\n"
     "its orv_printed table with ORVANTIC_DATABASE set) to the printer again,\n"
     "byte for byte, after checking it against its SHA-256: the\n"
     "chart's newest (--last, the default) or all of one date. --list shows the\n"
     "chart's kept copies with their time, program and SHA-256.\n",
     orv::tools::cmd_reprint, true},
    {"aging",
     "aging [--as-of MM/DD/YY] [--over 30|60|90] [--credits] [--print] [--csv] [--pdf FILE]",
     "The aged accounts receivable as of a day (today unless --as-of): one account\n"
     "holder with a balance a line, by chart: current (0-30 days), 31-60, 61-90, over\n"
     "90, the balance and the last payment, over every year's history and the queue;\n"
     "entries after the day are left out. Payments and credits go to the oldest\n"
     "charges first. --over N lists only accounts owing anything older than N days;\n"
     "--credits lists the credit balances apart. The totals, then a control check:\n"
     "the balances against the sums by type of every entry, which must agree to the\n"
     "cent (exit 1 when they do not). --print sends it to ORVANTIC_LPT1, --pdf FILE\n"
     "writes it as a PDF, --csv writes one row per account to standard output.\n",
     orv::tools::cmd_aging, true},
    {"statements",
     "statements --date MM/DD/YY [--from MM/DD/YY] [--min 0.01] [--not-billed-since DAYS] "
     "[--chart N] [--print] [--pdf FILE]",
     "The monthly statements: one for each account holder owing at least --min\n"
     "(0.01), dated --date. Each shows the balance forward (since the account's last\n"
     "statement, else the start of the month before, or from --from), the period's\n"
     "entries, the new balance, its aging and the amount to pay, with a remittance\n"
     "stub. --print sends each to ORVANTIC_LPT1 (a kept copy each, for reprint);\n"
     "--pdf FILE writes them all into one PDF for mailing. Either records each\n"
     "statement in STATMENT.DAT: a rerun of the same date bills nobody twice, and\n"
     "--not-billed-since DAYS passes over accounts billed that recently. Without\n"
     "either the statements go to standard output and nothing is recorded. On a\n"
     "practice server only the office's login (the posting role) records them.\n",
     orv::tools::cmd_statements, true},
    {"copy-practice", "copy-practice FROM TO",
     "Copies a whole practice between a folder and a PostgreSQL database, either way,\n"
     "all or nothing. FROM and TO are each a folder or a libpq connection string\n"
     "(host=... dbname=... options=-csearch_path=SCHEMA, or postgresql://...); the\n"
     "practice is the first schema of the search path. TO must hold no practice yet.\n"
     "The posting journal and the kept copies of printed documents go with it, each\n"
     "copy checked against its SHA-256; a changed one is named and nothing is copied.\n"
     "Passwords come from ~/.pgpass or a service file, never the command line.\n",
     orv::tools::cmd_copy_practice, true},
    {"roles", "roles FRONT-DESK-ROLE POSTING-ROLE",
     "Run by the practice's owner on the database ORVANTIC_DATABASE names: brings the\n"
     "practice to the rules (every table the owner's, the queue numbered by the\n"
     "server, history and kept copies only added to) and grants each role exactly\n"
     "its work. The front desk reads the files, reads and adds to the queue and\n"
     "keeps printed copies; posting takes the queue and adds to history, its seals\n"
     "and the journal. Prints, right by right, what the server says each role holds;\n"
     "exits 1 when anything is not granted or not done. A missing role is made only\n"
     "by a login that may make roles; otherwise the superuser's statement is named.\n"
     "Make each login a member of one of them, or of both.\n",
     orv::tools::cmd_roles, true},
    {"practice",
     "practice [--heading-1 T] [--heading-2 T] [--heading-3 T] [--phone 555-123-4567] "
     "[--posting on|off]",
     "Sets the practice's heading lines, phone number and posting switch in\n"
     "STATIC.DAT; with no options shows them.\n",
     orv::tools::cmd_practice, true},
    {"demo", "demo DIR",
     "Makes a demo practice in DIR: heading, phone, posting on, procedures,\n"
     "families with responsible parties, two years of posted history. A folder\n"
     "that holds any of the suite's data files is refused.\n",
     orv::tools::cmd_demo},
};

// The caller picks the stream: standard output when the list was asked for, standard error when it
// follows a mistake. Only the synopses are shown; a command's full help comes from run.
void usage(std::FILE* to) {
    std::fputs("usage: orvfile COMMAND [ARGS]    (orvfile COMMAND --help for one)\n", to);
    for (const Command& c : kCommands) std::fprintf(to, "  %s\n", c.synopsis);
    std::fputs("man orvfile explains every command; man orvantic leads to the guides.\n", to);
}

// What a command wrote to standard output must have got there: a dump
// cut short by a full disk or a closed pipe is a failure, not a success.
int with_output_checked(int rc) {
    // Cleared first so that an errno left over from the command's own work is not reported as the
    // reason for a failed write.
    errno = 0;
    // Three checks because output may go through stdio or through cout. The flush pushes out what
    // is still buffered; ferror also catches a write that failed earlier, when there may be
    // nothing left to flush; cout keeps a state of its own, which good() reads after its flush.
    // The first failure ends the test.
    bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cout.flush().good();
    // A failure from earlier leaves no errno now, since it was cleared above, so EIO stands in for
    // it. The value is saved before fprintf can change it.
    int err = errno ? errno : EIO;
    // A command that failed has said why already.
    if (!failed || rc != 0) return rc;
    std::fprintf(stderr, "orvfile: write standard output: %s\n", std::strerror(err));
    // Only a command that returned 0 gets here. A dump onto a full disk, for example, returns 0,
    // the flush then fails with ENOSPC, the reason is printed and the exit status is 1; a status
    // of 2 would have been handed back unchanged.
    return 1;
}

// Goes from the cheapest answer to the costliest: version and usage, then the command's name, its
// help, the folder-only refusal, opening the engine, the login's role, and last the command
// itself. Each step may return, so nothing after it happens. The status is 2 for a missing or
// unknown command and 1 when a known one is refused before it starts; otherwise the command's own
// result counts.
int run(int argc, char** argv) {
    // Must stand alone: with a further word after it, --version is looked up as a command and ends
    // as an unknown one.
    if (argc == 2 && !std::strcmp(argv[1], "--version")) {
        std::printf("orvfile (ORVANTIC patient billing) %s\n", orv::kVersion);
        return 0;
    }
    // The count is tested first, so argv[1] is not read when no command was given.
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        usage(argc < 2 ? stderr : stdout);
        // No command at all is a mistake and gives 2; help that was asked for gives 0.
        return argc < 2 ? 2 : 0;
    }
    // At least two words are certain here, so the range is valid; with exactly two it is empty,
    // which works_of reads as a bare command.
    orv::tools::Args args(argv + 2, argv + argc);
    for (const Command& c : kCommands) {
        if (std::strcmp(argv[1], c.name) != 0) continue;
        // Help is looked for among all the arguments before the environment is read or an engine
        // opened, so it works without a practice or a reachable server. It wins even where -h
        // stands as the value of another option.
        for (const std::string& a : args)
            if (a == "--help" || a == "-h") {
                std::printf("usage: orvfile %s\n\n%s", c.synopsis, c.help);
                return 0;
            }
        const char* database = std::getenv("ORVANTIC_DATABASE");
        // A variable set to nothing counts as unset.
        bool on_database = database && *database;
        // Refused rather than run on the current folder, because someone with the variable set
        // expects the database to be the one acted on.
        if (on_database && !c.on_database) {
            std::fprintf(stderr,
                         "orvfile: %s works on a folder only; ORVANTIC_DATABASE is set, so "
                         "nothing was done (unset it, or copy-practice to a folder first)\n",
                         c.name);
            return 1;
        }
        // Read only when no engine comes back; it then holds the reason.
        orv::FileStatus st;
        auto engine = reads_only(c.name, args) ? orv::engine_for_reports(".", database, st)
                                               : orv::engine_from_setting(".", database, st);
        if (!engine) {
            std::fprintf(stderr, "orvfile: %s\n", st.describe().c_str());
            return 1;
        }
        // A command the login may not run says so in one line, naming the
        // role it needs, before it touches anything.
        std::vector<std::string> works = works_of(c.name, args);
        // Asked only on a database and only where works_of named a role. An empty answer means the
        // login may go on; otherwise the answer is the line to print.
        if (on_database && !works.empty()) {
            std::string refused = engine->refusal_for(works);
            if (!refused.empty()) {
                std::fprintf(stderr, "orvfile %s: %s\n", c.name, refused.c_str());
                return 1;
            }
        }
        // A command is passed only its arguments, so the engine has to be handed over before
        // c.run. It is moved from here and must not be used below.
        orv::tools::use_engine(std::move(engine), on_database);
        return c.run(args);
    }
    // Reached only when no row matched, since a matching one returns from inside the loop.
    std::fprintf(stderr, "orvfile: unknown command '%s'\n", argv[1]);
    usage(stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Wrapping run as a whole puts its version, usage and help output under the same check as a
    // command's. A command has to return rather than call exit, or the check is passed by.
    return with_output_checked(run(argc, argv));
}
