/*
 * Waits for the recorder process to end and offers the reboot that can follow. monitorRecord
 * blocks its calling thread and returns without a result, so the caller decides what the end
 * means. The reboot function is kept in an atomic, so it may be registered from another thread.
 */
#include "system/services/supervision.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "sysio/console.h"

namespace {

std::atomic<void (*)()> g_reboot{nullptr};

}  // namespace

void monitorRecord(pid_t pid)
{
    for (;;) {
        int status = 0;
        // WUNTRACED makes the call return for a stopped child too; that case falls through to the
        // loop and waits again.
        pid_t got = waitpid(pid, &status, WUNTRACED);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ERROR_LINE("waitpid %d: %s", int(pid), strerror(errno));
            return;
        }
        plat_system("ps");
        TRACE("monitorRecord", "VRC PID:%d, status:%d", int(pid), status);
        if (WIFEXITED(status)) {
            TRACE("monitorRecord", "child process exited with value %d", WEXITSTATUS(status));
            return;
        }
        if (WIFSIGNALED(status)) {
            TRACE("monitorRecord", "child process exited due to signal %d", WTERMSIG(status));
            return;
        }
        if (WIFSTOPPED(status))
            TRACE("monitorRecord", "child process was stopped by signal %d", WSTOPSIG(status));
    }
}

void set_direct_reboot(void (*reboot)()) { g_reboot = reboot; }

void direct_reboot()
{
    void (*reboot)() = g_reboot.load();
    if (reboot)
        reboot();
    // Without the micro-controller link nothing can reset the board: it is
    // left as it is and the program waits to be powered off.
    ERROR_LINE("reboot requested, but no micro-controller link is installed");
    // pause returns after each handled signal, so the loop is what keeps this function from
    // returning.
    for (;;)
        pause();
}
