// simdev flashtool: the board's flashing tool.
//   fail TARGET|none   the tool fails (exit status 1) on that target, or never
//   remove|install     the board without the tool, or with it again
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/sim_programs.h"
#include "sim/sim_root.h"
#include "simdev.h"

namespace {

int usage()
{
    fprintf(stderr, "usage: simdev flashtool fail TARGET|none | remove | install\n");
    return 2;
}

int place(bool present)
{
    std::string file = sim_root() + SIM_FLASH_TOOL_PATH;
    if (!present)
        return unlink(file.c_str()) == 0 || errno == ENOENT ? 0 : 1;
    FILE *tool = fopen(file.c_str(), "w");
    if (!tool) {
        fprintf(stderr, "simdev: cannot write %s: %s\n", file.c_str(), strerror(errno));
        return 1;
    }
    fputs("simulated flashing tool\n", tool);
    return fclose(tool) == 0 ? 0 : 1;
}

int run(int argc, char **argv)
{
    if (sim_root().empty()) {
        fprintf(stderr, "simdev flashtool: SIM_ROOT is not set\n");
        return 2;
    }
    if (argc == 3 && strcmp(argv[1], "fail") == 0)
        return sim_flash_tool_set("fail", strcmp(argv[2], "none") == 0 ? "" : argv[2]) == 0 ? 0 : 1;
    if (argc == 2 && (strcmp(argv[1], "remove") == 0 || strcmp(argv[1], "install") == 0))
        return place(strcmp(argv[1], "install") == 0);
    return usage();
}

}  // namespace

SIMDEV_COMMAND(flashtool, "flashtool", "fail TARGET|none|remove|install   the board's flashing tool", run);
