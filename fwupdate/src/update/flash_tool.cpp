#include "update/flash_tool.h"

#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "utils/console.h"

const char *const FLASH_TOOL_PATH = "/bin/pxl7740_fwup";

namespace {

// The tool's pid while it runs.  The fatal path reaps it itself when it
// has to wait: the thread that started it may be the one it interrupted.
std::atomic<pid_t> g_running{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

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

void wait_for_running_flash()
{
    pid_t pid = g_running.load();
    if (pid <= 0)
        return;
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}
