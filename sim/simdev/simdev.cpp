/*
 * Runs the subcommand whose registered name matches the first argument and exits with its result,
 * or prints the usage list and exits with 2.
 */
#include "simdev.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

std::vector<simdev_command> &commands()
{
    // Built on first use, because other files' static initialisers register here before main, in
    // no fixed order.
    static std::vector<simdev_command> list;
    return list;
}

int usage()
{
    fprintf(stderr, "usage: simdev COMMAND [ARGS]\n");
    for (const simdev_command &command : commands())
        fprintf(stderr, "  simdev %s %s\n", command.name, command.usage);
    return 2;
}

}  // namespace

int simdev_register(const simdev_command &command)
{
    commands().push_back(command);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    // The first match wins; "simdev camera road on" passes 3 arguments.
    for (const simdev_command &command : commands())
        if (strcmp(command.name, argv[1]) == 0)
            return command.run(argc - 1, argv + 1);
    fprintf(stderr, "simdev: unknown command '%s'\n", argv[1]);
    return usage();
}
