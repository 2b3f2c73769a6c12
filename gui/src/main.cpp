// dashui: the main GUI and system-control program.  It starts the
// framework, creates its controllers in a fixed order, starts the recorder
// and supervises it for the rest of the run.
#include <unistd.h>

#include <cstdio>

#include "mms/mmsinit.h"
#include "mms/mmstools.h"
#include "platform/platform.h"
#include "system/services/core_startup.h"
#include "system/services/environment.h"
#include "system/services/orderly_exit.h"
#include "system/services/startup_tree.h"
#include "system/services/supervision.h"
#include "sysio/console.h"
#include "sysio/file_io.h"
#include "system/services/signals.h"

// The program's own lines name the entry point, wherever they are written.
#define MAIN_TRACE(...) console_trace("main", "main", __LINE__, __VA_ARGS__)

namespace {

constexpr int kFrameworkFlags = 829;
constexpr const char *kRunConfiguration = "./etc/diskorc_arm.xml";
constexpr const char *kFactoryMarker = "/mnt/SD0/PRODUCT.cfg";
constexpr unsigned kAfterDeathPauseMs = 5000;

[[noreturn]] void wait_forever()
{
    for (;;)
        pause();
}

[[noreturn]] void exit_program()
{
    MAIN_TRACE("Exit Kestovia");
    fflush(stdout);
    _exit(0);
}

void run_normal_road()
{
    run_start_step(StartStage::SensorDevelop);
    if (!run_start_step(StartStage::SystemCtrl))
        core_system_start();
    run_start_step(StartStage::LiveScreen);
    run_start_step(StartStage::ModeCtrl);
    run_start_step(StartStage::ShowLive);
    if (!run_start_step(StartStage::BootSequence))
        core_boot_sequence();
}

[[noreturn]] void supervise()
{
    if (recorderPid > 0)
        monitorRecord(recorderPid);
    recorderPid = 0;
    msleep(kAfterDeathPauseMs);
    plat_system("ps");
    const SysStatus &status = *Environment::getSysStatus();
    // Only an end nobody asked for is a death; an asked one is a stop.
    if (orderly_exit_requested() || status.exitExpected)
        MAIN_TRACE("Vidrec Process Stopped");
    else
        MAIN_TRACE("Vidrec Process Died");
    if (orderly_exit_requested())
        exit_program();
    if (status.exitExpected || status.sdRemoved) {
        // The path that stopped the recorder finishes its own shutdown or reboot.
        pause();
        exit_program();
    }
    direct_reboot();
}

}  // namespace

int main(int argc, char *argv[])
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    install_signal_handlers();
    plat_system("/usr/bin/amixer -q cset numid=17 26");
    run_start_step(StartStage::FrontSensor);
    if (!mmsInit(kFrameworkFlags, argc, argv, kRunConfiguration, "KestoVia", "MAVO Solution")) {
        ERROR_LINE("the framework did not start");
        wait_forever();
    }
    if (file_exists(kFactoryMarker)) {
        run_start_step(StartStage::FactoryScreen);
        wait_forever();
    }
    run_normal_road();
    supervise();
}
