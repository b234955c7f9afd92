// orvfile: load, dump and check the suite's data files, set the practice's
// data, and make a demo practice.
#include <cstdio>
#include <cstring>

#include "tools/commands.h"

namespace {

const char* kUsage =
    "usage: orvfile COMMAND [ARGS]\n"
    "  dump FILE [--org O --length N [--key OFF:LEN]]   records to standard output\n"
    "  load FILE [--append] [--org ...]                records from standard input\n"
    "  check [DIR]                                     check the suite's files\n"
    "  practice [--heading-1 T] [--heading-2 T] [--heading-3 T]\n"
    "           [--phone 555-123-4567] [--posting on|off]   show or set STATIC.DAT\n"
    "  demo DIR                                        make a demo practice in DIR\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    std::string cmd = argv[1];
    orv::tools::Args args(argv + 2, argv + argc);
    if (cmd == "dump") return orv::tools::cmd_dump(args);
    if (cmd == "load") return orv::tools::cmd_load(args);
    if (cmd == "check") return orv::tools::cmd_check(args);
    if (cmd == "practice") return orv::tools::cmd_practice(args);
    if (cmd == "demo") return orv::tools::cmd_demo(args);
    std::fprintf(stderr, "orvfile: unknown command '%s'\n%s", cmd.c_str(), kUsage);
    return 2;
}
