#include "screens/program_main.h"
#include "walkout/walkout.h"

int main() {
    return orv::program_main(orv::run_walkout, true);
}
