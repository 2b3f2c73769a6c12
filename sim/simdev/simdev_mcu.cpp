// simdev mcu: the simulated micro controller.
//   run PROGRAM [ARGS...]    carry the controller's line for PROGRAM: a pseudo
//                            terminal appears as $SIM_ROOT/dev/ttyTCC2, PROGRAM
//                            runs in a process group of its own, and a
//                            power-off or reset frame, a reboot of the board
//                            or a power cut (simdev power cut) ends every
//                            program started under it, whatever its group
//   acc|ext 0|1              ignition, external power
//   key                      one press of the power key
//   temp DEGREES, volt VOLTS board temperature, supply voltage
//   version MAJOR.MINOR      firmware version
//   fault none|noise|split|badsum|silence   line fault of the answers
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board_tree.h"
#include "sim/mcu_device.h"
#include "sim/sim_journal.h"
#include "sim/sim_root.h"
#include "simdev.h"

namespace {

constexpr int kPassMs = 20;
constexpr useconds_t kSplitPauseUs = 20000;
// At the line's 19200 baud (10 bits a byte) a 4-byte command and the
// 7-byte answer take this long: a peer polling again at once is paced
// as on the board.
constexpr useconds_t kFrameTimeUs = (4 + 7) * 10 * 1000000 / 19200;
const uint8_t kNoise[] = {0x00, 0x5A, 0xFF};

volatile sig_atomic_t stopRequested = 0;

void on_stop(int) { stopRequested = 1; }

struct Line {
    int master = -1;
    int slave = -1;  // kept open so the line never hangs up between opens
    std::string link;
};

bool open_line(Line &line)
{
    line.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line.master < 0 || grantpt(line.master) != 0 || unlockpt(line.master) != 0) {
        fprintf(stderr, "simdev mcu: no pseudo terminal: %s\n", strerror(errno));
        return false;
    }
    const char *name = ptsname(line.master);
    line.slave = name ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (line.slave < 0) {
        fprintf(stderr, "simdev mcu: cannot open the line's far end: %s\n", strerror(errno));
        return false;
    }
    termios raw{};
    tcgetattr(line.slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(line.slave, TCSANOW, &raw);
    mkdir((sim_root() + "/dev").c_str(), 0755);
    line.link = sim_root() + "/dev/ttyTCC2";
    unlink(line.link.c_str());
    if (symlink(name, line.link.c_str()) != 0) {
        fprintf(stderr, "simdev mcu: cannot link %s: %s\n", line.link.c_str(), strerror(errno));
        return false;
    }
    return true;
}

void write_all(int fd, const uint8_t *bytes, size_t count)
{
    while (count > 0) {
        ssize_t done = write(fd, bytes, count);
        if (done <= 0 && errno != EINTR)
            return;
        if (done > 0) {
            bytes += done;
            count -= size_t(done);
        }
    }
}

void answer(int fd, bool withVersion)
{
    McuBoard board = sim_mcu_load();
    if (board.fault == McuFault::Silence)
        return;
    std::vector<uint8_t> frame = sim_mcu_status_frame(board, withVersion);
    usleep(kFrameTimeUs);
    if (board.fault == McuFault::Noise)
        write_all(fd, kNoise, sizeof kNoise);
    if (board.fault == McuFault::Split) {
        write_all(fd, frame.data(), 3);
        usleep(kSplitPauseUs);
        write_all(fd, frame.data() + 3, frame.size() - 3);
    } else {
        write_all(fd, frame.data(), frame.size());
    }
    // A press is one report; the key is released after it.
    if (board.powerKey)
        sim_mcu_set("key", "0");
}

pid_t start_program(char **argv)
{
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execv(argv[0], argv);
        fprintf(stderr, "simdev mcu: cannot run %s: %s\n", argv[0], strerror(errno));
        _exit(127);
    }
    if (child > 0)
        setpgid(child, child);
    return child;
}

// The board loses its power: the program and everything it started end.
void cut_power()
{
    sim_mcu_set_dark(true);
    board_tree_end();
}

int exit_status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

int serve(Line &line, pid_t program)
{
    McuFrameAssembler assembler;
    for (;;) {
        // The orphans handed to the controller are reaped as they end.
        int status = 0;
        for (pid_t done; (done = waitpid(-1, &status, WNOHANG)) > 0;)
            if (done == program) {
                sim_journal("mcu program ended (status %d)", exit_status(status));
                return exit_status(status);
            }
        if (stopRequested) {
            // The run is ended from outside: the programs go, and the board
            // is not left dark.
            board_tree_end();
            sim_journal("mcu stopped");
            return 0;
        }
        if (sim_mcu_take_reboot()) {
            cut_power();
            sim_journal("mcu power cut (board rebooted)");
            return 0;
        }
        if (sim_mcu_power_cut_requested()) {
            cut_power();
            sim_journal("mcu power cut (supply removed)");
            sim_mcu_power_cut_done();
            return 0;
        }
        pollfd wait{line.master, POLLIN, 0};
        if (poll(&wait, 1, kPassMs) <= 0 || !(wait.revents & POLLIN))
            continue;
        uint8_t bytes[256];
        ssize_t count = read(line.master, bytes, sizeof bytes);
        if (count <= 0)
            continue;
        for (const McuCommand &command : assembler.feed(bytes, size_t(count))) {
            McuAction action = sim_mcu_handle(command);
            if (action == McuAction::PowerOff || action == McuAction::Reset) {
                cut_power();
                sim_journal("mcu power cut");
                return 0;
            }
            if (action == McuAction::Answer || action == McuAction::AnswerVersion)
                answer(line.master, action == McuAction::AnswerVersion);
        }
    }
}

int run_line(int argc, char **argv)
{
    if (argc < 2 || sim_root().empty()) {
        fprintf(stderr, "usage: SIM_ROOT=DIR simdev mcu run PROGRAM [ARGS...]\n");
        return 2;
    }
    // The board powers up before its line appears.
    sim_mcu_set_dark(false);
    sim_mcu_take_reboot();
    sim_mcu_power_cut_done();
    Line line;
    if (!open_line(line))
        return 1;
    board_tree_adopt_orphans();
    sim_mcu_mirror_acc(sim_mcu_load().acc);
    signal(SIGTERM, on_stop);
    signal(SIGINT, on_stop);
    signal(SIGHUP, on_stop);
    sim_mcu_set_carrier(getpid());
    pid_t program = start_program(argv + 1);
    int result = 1;
    if (program < 0)
        fprintf(stderr, "simdev mcu: cannot start %s: %s\n", argv[1], strerror(errno));
    else
        result = serve(line, program);
    sim_mcu_set_carrier(0);
    unlink(line.link.c_str());
    close(line.slave);
    close(line.master);
    return result;
}

int run_mcu(int argc, char **argv)
{
    if (argc >= 2 && strcmp(argv[1], "run") == 0)
        return run_line(argc - 1, argv + 1);
    if (sim_root().empty()) {
        fprintf(stderr, "simdev mcu: SIM_ROOT is not set\n");
        return 2;
    }
    if (argc == 2 && strcmp(argv[1], "key") == 0)
        return sim_mcu_set("key", "1") ? 0 : 1;
    if (argc != 3 || !sim_mcu_set(argv[1], argv[2])) {
        fprintf(stderr,
                "usage: simdev mcu run PROGRAM... | acc|ext 0|1 | key | temp C | volt V | version M.N | "
                "fault none|noise|split|badsum|silence\n");
        return 2;
    }
    return 0;
}

}  // namespace

SIMDEV_COMMAND(mcu, "mcu", "run PROGRAM...|acc|ext|key|temp|volt|version|fault   the micro controller",
               run_mcu);
