/*
 * Runs the posting as a program of its own: program_main gets run_posting and the help text, and
 * its result becomes the exit status.
 */
#include "posting/posting.h"
#include "screens/program_main.h"

int main(int argc, char** argv) {
    // The promise of posting once rests on post() skipping ordinals below the year's
    // posted_before, except those in kept_before.
    static const orv::ProgramHelp help{
        "KLV03014", "The posting run: the queued transactions into the yearly history files.",
        "Sorts ARTRANS.DAT, files each transaction into HISTRYyy.DAT of its year and\n"
        "empties the queue; every transaction is posted exactly once, also when a run is\n"
        "cut short and started again. Takes no input: with a terminal it shows its\n"
        "progress, without one (cron) it reports on standard error and exits non-zero\n"
        "after a failure. Works on the data files of the current folder, or of the\n"
        "PostgreSQL database that ORVANTIC_DATABASE names.\n"};
    return orv::program_main(orv::run_posting, false, help, argc, argv);
}
