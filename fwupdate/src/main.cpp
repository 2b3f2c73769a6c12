// fwupdate: flashes the firmware update found on the card, behind a timed
// progress popup, and ends every run in a reset of the board.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "mms/mmsinit.h"
#include "platform/platform.h"
#include "sysio/console.h"
#include "system/fatal_signals.h"
#include "system/sys_ctrl.h"

namespace {

constexpr int kFrameworkFlags = 829;
constexpr unsigned long kCardFatRequest = 0x80017214;

// The program's one controller; its construction is the run.
SysCtrl *g_sysCtrl = nullptr;

// The card's file system is told once at start; its answer does not matter.
void sd_fat_ioctl()
{
    int fd = plat_open("/mnt/SD0", O_RDONLY);
    if (fd < 0)
        return;
    plat_ioctl(fd, kCardFatRequest, nullptr);
    plat_close(fd);
}

}  // namespace

int main(int argc, char *argv[])
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    sd_fat_ioctl();
    set_signal_handlers();
    plat_system("/usr/bin/amixer cset numid=17 26");
    if (mmsInit(kFrameworkFlags, argc, argv, "./etc/diskorc_arm.xml", "KestoVia", "MAVO Solution"))
        g_sysCtrl = new SysCtrl();
    else
        ERROR_LINE("the framework did not start: nothing is flashed");
    pause();
    TRACE("main", "Exit Kestovia");
    return 0;
}
