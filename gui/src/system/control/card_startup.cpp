// The card's start-up flows, on the system controller's start-up thread
// before the recorder runs: a usable card goes on; a card that must be
// formatted or is damaged is prompted for (format and restart, or
// power-off); no card waits a little for one and restarts, else powers off.
#include "base/screen_devices.h"
#include "device_one/card_volume.h"
#include "device_one/led_ctrl.h"
#include "m3/final_frames.h"
#include "popup/msgbox.h"
#include "sysio/console.h"
#include "sysio/tools.h"
#include "system/control/sys_ctrl.h"

namespace {

constexpr const char *kShutdownImage = "share/images/msgbox/shutdown.png";
constexpr const char *kShutdownSound = "share/sound/003.pcm";
constexpr int kMissingSounds = 3;
constexpr unsigned kMissingSoundMs = 5000;
constexpr unsigned kImageMs = 3000;
constexpr unsigned kAfterDeclineMs = 1000;

M3Serial &serial() { return SysCtrl::getInstance()->serial(); }

void shutdown_image_and_power_off()
{
    MsgBox::getInstance()->setImage(kShutdownImage);
    screen_queue_sound(kShutdownSound);
    LedCtrl().setAllOn();
    msleep(kImageMs);
    serial().M3Poweroff();
}

// The prompt's answer: format (which restarts the board), or the card
// error, then power-off.
void prompt_and_act(bool damaged)
{
    MsgBox *box = MsgBox::getInstance();
    if (damaged)
        box->Damaged(60);
    else
        box->Format(60);
    screen_queue_sound("share/sound/010.pcm");
    box->waitClose();
    if (box->isConfirm())
        runDiskFormatBootSys();
    msleep(kAfterDeclineMs);
    box->ShowFull("share/images/msgbox/mmc_error.png", false, MSGBOX_SHUTDOWN, 30);
    msleep(damaged ? 2000 : 5000);
    repeat_until_dark(shutdown_image_and_power_off, 0);
}

}  // namespace

void FileSystem::waitSdCard()
{
    if (is_sd_mounted() || mmc_alalysis_format() == 2) {
        checkSdCard();
        return;
    }
    repeat_until_dark(
        [] {
            MsgBox *box = MsgBox::getInstance();
            box->ShowFull("share/images/msgbox/mmc_empty.png", false, MSGBOX_SHUTDOWN, 60);
            for (int i = 0; i < kMissingSounds && !is_sd_mounted(); i++) {
                screen_queue_sound("share/sound/009.pcm");
                msleep(kMissingSoundMs);
            }
            if (is_sd_mounted()) {
                box->setImage("share/images/msgbox/mmc_in.png");
                msleep(kImageMs);
                serial().M3Reset();
            } else {
                shutdown_image_and_power_off();
            }
        },
        0);
}

void FileSystem::checkSdCard()
{
    int verdict = mmc_alalysis();
    bool readOnly = mmc_mounted_and_check_readonly();
    if (!readOnly && verdict == CARD_USABLE)
        return;
    prompt_and_act(readOnly || verdict == CARD_DAMAGED);
}
