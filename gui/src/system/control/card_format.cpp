// The system controller's card format: the logger and the recorder
// stopped, the card unmounted (a checked plain unmount; a lazy one when
// nothing ever ran on the card), the formatter run with its checked
// command line and waited for within a bound, the card mounted again and
// the board restarted.  A format that did not happen is said so, never
// reported as done; the restart follows all the same, so recording
// resumes on the card as it is.  The start-up format, the memory card
// menu's and the factory reset's differ only in the steps they name.
#include <cerrno>
#include <cstring>
#include <string>

#include "base/card_format_port.h"
#include "base/screen_devices.h"
#include "device_one/card_volume.h"
#include "device_one/format_command.h"
#include "device_one/led_ctrl.h"
#include "device_one/m3_link.h"
#include "m3/final_frames.h"
#include "platform/platform.h"
#include "popup/msgbox.h"
#include "proto/msgq_ids.h"
#include "sysio/console.h"
#include "sysio/file_io.h"
#include "sysio/tools.h"
#include "system/control/formatter_run.h"
#include "system/control/sys_ctrl.h"
#include "system/services/environment.h"
#include "system/services/logger.h"
#include "system/services/orderly_exit.h"
#include "system/services/system_msgq.h"

namespace {

constexpr int kLoggerTries = 6;
constexpr unsigned kLoggerStepMs = 150;
constexpr int kRecorderTries = 5;
constexpr unsigned kRecorderStepMs = 1000;
constexpr int kUnmountTries = 6;
constexpr unsigned kUnmountStepMs = 500;
constexpr unsigned kFormatterLimitMs = 120000;
constexpr unsigned kLeastFormatMs = 5000;
constexpr unsigned kImageMs = 3000;
constexpr unsigned kUnmountSettleMs = 1000;
constexpr unsigned kResetPauseMs = 1000;
constexpr unsigned kLedsOnMs = 2000;
constexpr unsigned kFactoryResetPauseMs = 2000;
constexpr unsigned kFactoryLeastMs = 8000;
constexpr const char *kStartFormatImage = "share/images/msgbox/start_format.png";
constexpr const char *kFactoryImage = "share/images/msgbox/run_factoryset.png";
constexpr const char *kFormatSound = "share/sound/008.pcm";

SysStatus &status() { return *Environment::getSysStatus(); }

void stop_logger()
{
    LoggerCtrl *logger = LoggerCtrl::getInstance();
    int left = kLoggerTries - 1;
    for (; left >= 0; left--) {
        logger->quit();
        if (logger->isQuit())
            break;
        msleep(kLoggerStepMs);
    }
    INFO("loggerCtrl Quit Waiting %d", left);
}

void stop_recorder()
{
    pid_t pid = recorderPid;
    if (pid == 0)
        return;
    sendQ(MSGQ_SYSTEM, MSG_POWER_OFF_ALL_INSTANTLY, 0);
    // The supervision reaps the recorder; this only waits for it to go.
    int left = kRecorderTries - 1;
    for (; left >= 0 && is_process_alive(pid); left--) {
        INFO("pid = %d", int(pid));
        msleep(kRecorderStepMs);
    }
    INFO("recorderPID Waiting %d", left);
}

// Whether the format may go on.  A plain unmount is checked: while the
// recorder may have run, a lazy one could leave its files in use.  The
// start-up format has nothing of its own open on the card once the logger
// has ended, so its lazy unmount is safe and the format goes on whatever
// the tries showed.
bool unmount_card(bool lazy)
{
    if (lazy)
        plat_system("/bin/sync");
    for (int i = 0; i < kUnmountTries; i++) {
        plat_system(lazy ? "/bin/umount -l /mnt/SD0" : "/bin/umount /mnt/SD0");
        msleep(kUnmountStepMs);
        if (!is_sd_mounted()) {
            INFO("MMC Unmount OK");
            return true;
        }
    }
    if (lazy) {
        ERROR_LINE("the card is still mounted: formatted all the same");
        return true;
    }
    ERROR_LINE("the card is still mounted: it is not formatted");
    return false;
}

bool format(int preset, const char *device)
{
    char command[FORMAT_COMMAND_SIZE];
    if (!format_command_checked(preset, device, command))
        return false;
    if (!run_formatter(command, kFormatterLimitMs))
        return false;
    INFO("Format Ending...");
    return true;
}

void sleep_until(unsigned stamp, unsigned ms)
{
    unsigned passed = m3_ms_since(stamp);
    if (passed < ms)
        msleep(ms - passed);
}

// The start-up formats take the preset kept in the NAND record; with the
// recorder running, it is stopped and the settings are kept.  The boot-time
// one, before the recorder ever ran, unmounts lazily, formats in any case
// and puts every LED on at its end.
CardFormatSteps startup_steps(const char *device, bool running)
{
    return {.device = device,
            .preset = Environment::getTinyStorage()->cardSplit,
            .stopRecorder = running,
            .keepConfigs = running,
            .splitToTiny = false,
            .progressImage = kStartFormatImage,
            .progressType = MSGBOX_FORMAT,
            .sound = kFormatSound,
            .leastMs = kLeastFormatMs,
            .lazyUnmount = !running,
            .allLedsOn = !running};
}

void format_entry(int preset, CardFormatVariant variant)
{
    if (SysCtrl *ctrl = SysCtrl::getInstance())
        ctrl->formatFromMenu(preset, variant);
    ERROR_LINE("no system controller: the card is not formatted");
}

[[maybe_unused]] const bool installed = [] {
    install_card_format(format_entry);
    return true;
}();

}  // namespace

void SysCtrl::formatSteps(const CardFormatSteps &steps)
{
    status().exitExpected = 1;
    stop_logger();
    MsgBox *box = MsgBox::getInstance();
    box->ShowFull(steps.progressImage, false, steps.progressType, 60);
    if (steps.splitToTiny)
        Environment::getInstance()->sysEnvToTiny();
    if (steps.keepConfigs)
        Environment::getInstance()->backupConfigs();
    unsigned stamp = getMTimeStamp();
    if (steps.stopRecorder)
        stop_recorder();
    bool unmounted = unmount_card(steps.lazyUnmount);
    if (steps.sound)
        screen_queue_sound(steps.sound);
    bool formatted = unmounted && format(steps.preset, steps.device);
    sleep_until(stamp, steps.leastMs);
    if (!formatted) {
        box->setImage("share/images/msgbox/mmc_error.png");
        msleep(kImageMs);
    }
    if (mount_sd()) {
        if (steps.keepConfigs)
            Environment::getInstance()->restoreConfigs();
        plat_system("/bin/sync\n");
        plat_system("/bin/umount /mnt/SD0\n");
        msleep(kUnmountSettleMs);
    }
    sleep_until(stamp, steps.leastMs);
    box->setImage("share/images/msgbox/shutdown.png");
}

void SysCtrl::formatCard(const CardFormatSteps &steps)
{
    formatSteps(steps);
    screen_queue_sound("share/sound/003.pcm");
    if (steps.allLedsOn)
        LedCtrl().setAllOn();
    msleep(kImageMs);
    finalResetFrames(kResetPauseMs, kResetPauseMs);
}

void SysCtrl::formatFromMenu(int preset, CardFormatVariant variant)
{
    const bool factory = variant == CardFormatVariant::Factory;
    // Only the device the card is mounted from is formatted.
    char device[32] = {};
    bool found = get_sd_device(device, sizeof device);
    formatSteps({.device = found ? device : nullptr,
                 .preset = preset,
                 .stopRecorder = true,
                 .keepConfigs = true,
                 .splitToTiny = !factory,
                 .progressImage = factory ? kFactoryImage : kStartFormatImage,
                 .progressType = MSGBOX_SHUTDOWN,
                 .sound = factory ? nullptr : kFormatSound,
                 .leastMs = factory ? kFactoryLeastMs : kLeastFormatMs});
    LedCtrl().setAllOn();
    msleep(kLedsOnMs);
    if (!factory)
        finalResetFrames(kResetPauseMs, kResetPauseMs);
    msleep(kFactoryResetPauseMs);
    repeat_until_dark([this] { m3Serial.M3Reset(); }, kFactoryResetPauseMs);
}

void SysCtrl::formatIfConfirmed()
{
    MsgBox *box = MsgBox::getInstance();
    box->Damaged(30);
    screen_queue_sound("share/sound/010.pcm");
    box->waitClose();
    if (box->isConfirm())
        runDiskFormat();
}

void SysCtrl::runDiskFormat()
{
    char device[256] = {};
    bool found = get_sd_device(device, sizeof device);
    formatCard(startup_steps(found ? device : nullptr, true));
}

void runDiskFormatBootSys()
{
    const char *device = file_exists(SD_PARTITION_DEVICE) ? SD_PARTITION_DEVICE
                         : file_exists(SD_WHOLE_DEVICE)   ? SD_WHOLE_DEVICE
                                                          : nullptr;
    SysCtrl::getInstance()->formatCard(startup_steps(device, false));
}
