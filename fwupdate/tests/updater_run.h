// A whole run of the updater for the end-to-end tests: a device root laid
// out by simdev, the updater started under the simulated micro controller
// in the program folder, and the clean-up afterwards.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "board_ipc.h"
#include "board_power.h"
#include "nand/nand_records.h"

namespace updatertest {

// A fresh device root by "SIMDEV init"; "" when it cannot be made.
inline std::string make_root(const std::string &simdev)
{
    char pattern[] = "/tmp/fwupdate-run-XXXXXX";
    if (!mkdtemp(pattern))
        return "";
    std::string root = pattern;
    return system((simdev + " init " + root + " >/dev/null").c_str()) == 0 ? root : "";
}

// Puts a 1024-byte record at TinyStorage's place in the root's NAND.
inline bool put_tiny_record(const std::string &root, const uint8_t record[NAND_RECORD_SIZE])
{
    int nand = open((root + "/dev/ndda1").c_str(), O_WRONLY);
    bool ok =
        nand >= 0 && pwrite(nand, record, NAND_RECORD_SIZE, TINY_STORAGE_OFFSET) == ssize_t(NAND_RECORD_SIZE);
    if (nand >= 0)
        close(nand);
    return ok;
}

// "SIMDEV mcu run ./bin/fwupdate" in ROOT/app, in a process group of its
// own, with the environment given; its output goes to ROOT/fwupdate.out.
inline pid_t start(const std::string &simdev, const std::string &root,
                   const std::vector<std::pair<std::string, std::string>> &environment)
{
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        int out = open((root + "/fwupdate.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (chdir((root + "/app").c_str()) != 0 || out < 0)
            _exit(99);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        setenv("SIM_ROOT", root.c_str(), 1);
        for (const auto &[name, value] : environment)
            setenv(name.c_str(), value.c_str(), 1);
        execl(simdev.c_str(), "simdev", "mcu", "run", "./bin/fwupdate", static_cast<char *>(nullptr));
        _exit(98);
    }
    if (pid > 0)
        setpgid(pid, pid);
    return pid;
}

// Ends what is left of the run by the board's power cut, then removes its
// IPC and the root.
inline void clean_up(const std::string &simdev, pid_t pid, const std::string &root)
{
    cut_board_power(simdev, root, pid);
    remove_board_ipc();
    if (!root.empty())
        system(("rm -rf '" + root + "'").c_str());
}

}  // namespace updatertest
