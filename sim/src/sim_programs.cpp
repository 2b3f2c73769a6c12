/*
 * Starts a board program by its path and returns the child's pid, or -1 with errno set. The clip
 * player's path goes to the player code, while the programs in the table run as functions inside a
 * forked child. Paths are normalised before they are compared, so "/usr//bin/./aplay" is still the
 * player. Anything else is journalled and refused with EPERM.
 */
#include "sim/sim_programs.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sim/card_media.h"
#include "sim/sim_journal.h"
#include "sim/sim_player.h"
#include "sim/sim_root.h"

namespace {

// Clips play through the board's player, with the clip's length in time.
constexpr const char CLIP_PLAYER_PATH[] = "/usr/bin/aplay";

// path is compared as text with a normalised path, so it must be in normal form itself.
struct BoardProgram {
    const char *path;
    int (*main)(int argc, const char *const argv[]);
};

const BoardProgram kPrograms[] = {
    {SIM_FLASH_TOOL_PATH, sim_flash_tool_main},
    {SIM_FORMATTER_PATH, sim_formatter_main},
};

const BoardProgram *find_program(const char *path)
{
    std::string normal;
    if (!sim_normalise(path, normal))
        return nullptr;
    for (const BoardProgram &program : kPrograms)
        if (normal == program.path)
            return &program;
    return nullptr;
}

}  // namespace

pid_t sim_program_spawn(const char *const argv[], int out_fd)
{
    std::string normal;
    if (sim_normalise(argv[0], normal) && normal == CLIP_PLAYER_PATH) {
        std::vector<std::string> words;
        for (int i = 0; argv[i]; i++)
            words.emplace_back(argv[i]);
        return sim_player_spawn(words);
    }
    const BoardProgram *program = find_program(argv[0]);
    if (!program) {
        sim_journal("spawn: refused: %s", argv[0]);
        errno = EPERM;
        return -1;
    }
    char host[PATH_MAX];
    // The file must exist under the root although it is not executed: the function from the table
    // runs in its place.
    if (sim_map_path(argv[0], host, sizeof host) != 0 || access(host, F_OK) != 0) {
        sim_journal("spawn: %s: no such program", argv[0]);
        errno = ENOENT;
        return -1;
    }
    int argc = 0;
    while (argv[argc])
        argc++;
    // Buffered output is written out before the fork; otherwise the child's own flush would print
    // its copy a second time.
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        // The kernel kills the child when the thread that forked it ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        fflush(nullptr);
        if (out_fd >= 0 && dup2(out_fd, STDOUT_FILENO) < 0)
            _exit(127);
        // _exit skips the parent's exit handlers and does not flush stdio, so main has to flush
        // what it prints.
        _exit(program->main(argc, argv));
    }
    return child;
}
