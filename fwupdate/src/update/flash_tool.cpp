#include "update/flash_tool.h"

#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "mms/mmstools.h"

#include "platform/platform.h"
#include "sysio/console.h"

const char *const FLASH_TOOL_PATH = "/bin/pxl7740_fwup";

namespace {

constexpr unsigned kClosePollMs = 50;
constexpr int kIdleChecks = 20;

// Held from the start of an image to its end.  The tool's pid while it
// runs: the fatal path reaps it itself when the thread that started it
// was stopped by the fatal signal.
std::mutex g_flashing;
std::atomic<pid_t> g_running{0};
std::atomic<bool> g_closed{false};

int wait_status(pid_t pid)
{
    int status = 0;
    pid_t done;
    do {
        done = waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done < 0) {
        ERROR_LINE("waiting for the flashing tool (pid %d): %s", int(pid), strerror(errno));
        return FLASH_NOT_STARTED;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int BoardFlashTool::flash(const UpdateImage &image)
{
    std::lock_guard<std::mutex> flashing(g_flashing);
    if (g_closed) {
        ERROR_LINE("%s is not flashed: the program is ending", image.file);
        return FLASH_NOT_STARTED;
    }
    std::string path = card_file(image.file);
    const char *argv[] = {FLASH_TOOL_PATH, "-f", path.c_str(), "-t", image.target, nullptr};
    TRACE("SysCtrl", "%s -f %s -t %s", FLASH_TOOL_PATH, path.c_str(), image.target);
    pid_t pid = plat_spawn(argv);
    if (pid < 0) {
        ERROR_LINE("===================upgrade fail:%s -f %s -t %s: %s", FLASH_TOOL_PATH, path.c_str(),
                   image.target, strerror(errno));
        return FLASH_NOT_STARTED;
    }
    g_running = pid;
    int status = wait_status(pid);
    g_running = 0;
    return status;
}

void close_flashing()
{
    g_closed = true;
    pid_t ended = 0;
    int idle = 0;
    while (!g_flashing.try_lock()) {
        pid_t pid = g_running;
        if (pid > 0 && pid != ended) {
            // Until the tool has ended, leaving it for its owner to reap.
            siginfo_t info{};
            while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
            }
            ended = pid;
            idle = 0;
        } else if (++idle == kIdleChecks) {
            // Held, with no tool running, by a thread that does not go on.
            return;
        }
        msleep(kClosePollMs);
    }
    g_flashing.unlock();
}
