/*
 * Starts the main menu through the shared program_main and also hands it practice_answer, whose
 * text is empty for a whole practice and otherwise one line on what is missing.
 */
#include "menu/menu.h"
#include "menu/practice_check.h"
#include "screens/program_main.h"

int main(int argc, char** argv) {
    static const orv::ProgramHelp help{
        "KLV03000", "The main menu: starts the walkout, the history program or the posting run.",
        "Keys: 1, 2 or 3 and Enter start a program, which comes back here when it ends;\n"
        "7 shows the keys and messages of the programs; Esc leaves. The programs are\n"
        "found through PATH. Started where no practice is, the menu says so in one\n"
        "line and exits 1.\n"};
    return orv::program_main(orv::run_menu, true, help, argc, argv, orv::practice_answer);
}
