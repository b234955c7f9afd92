#include "menu/menu.h"
#include "screens/program_main.h"

int main(int argc, char** argv) {
    static const orv::ProgramHelp help{
        "KLV03000", "The main menu: starts the walkout, the history program or the posting run.",
        "Keys: 1, 2 or 3 and Enter start a program, which comes back here when it ends;\n"
        "Esc leaves. The programs are found through PATH.\n"};
    return orv::program_main(orv::run_menu, true, help, argc, argv);
}
