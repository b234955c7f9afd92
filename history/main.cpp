/*
 * Passes run_history, its help record and the command line to the shared program_main, whose
 * result becomes the exit code.
 */
#include "history/history.h"
#include "screens/program_main.h"

int main(int argc, char** argv) {
    // Adjacent literals join into one string, so only the \n marks break the help's lines; a new
    // line of text needs its own.
    static const orv::ProgramHelp help{
        "KLV03015", "The history display and annual statement.",
        "Finds the patient by name or chart number, moves to the account holder and\n"
        "shows the account's history of a year ten entries a page, or prints it on LPT1\n"
        "as the annual statement. Works on the data files of the current folder; needs\n"
        "a terminal of at least 80 x 24.\n"
        "\n"
        "Keys: Tab or Down to the next field, Shift-Tab or Up back; Enter ends the form;\n"
        "on a history page F2 shows the next page, F3 the one before, F4 prints;\n"
        "Esc goes back a step, and from the selection menu to the main menu (KLV03000).\n"
        "Settings: ORVANTIC_LPT1 (where LPT1 goes), ORVANTIC_DATABASE (the practice in\n"
        "a PostgreSQL database instead of the current folder), ESCDELAY.\n"};
    return orv::program_main(orv::run_history, true, help, argc, argv);
}
