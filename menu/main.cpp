#include "menu/menu.h"
#include "screens/program_main.h"

int main() {
    return orv::program_main(orv::run_menu, true);
}
