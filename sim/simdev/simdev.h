// simdev: the simulated board's command-line tool.  Each subcommand lives in
// its own file and registers itself with SIMDEV_COMMAND.
#pragma once

struct simdev_command {
    const char *name;
    const char *usage;
    int (*run)(int argc, char **argv);  // argv[0] is the subcommand name
};

int simdev_register(const simdev_command &command);

#define SIMDEV_COMMAND(ident, name, usage, fn) \
    static const int simdev_registered_##ident = simdev_register(simdev_command{name, usage, fn})
