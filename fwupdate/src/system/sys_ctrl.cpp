/*
 * Runs the whole update inside the constructor, which ends in an endless pause. It starts the link
 * and sound threads, loads the main window, reads the stored language and the debug switches, and
 * calls systemUpgrade(). That checks the card and the marker, flashes the images behind the timed
 * popup and goes on to systemReboot(), or returns so that the constructor sends the reset frame
 * itself.
 */
#include "system/sys_ctrl.h"

#include <unistd.h>

#include "base/device_helpers.h"
#include "base/dialog_managers.h"
#include "m3/final_frames.h"
#include "mms/mmsdialogmanager.h"
#include "mms/mmserror.h"
#include "mms/mmsevent.h"
#include "mms/mmstools.h"
#include "mms/mmswindow.h"
#include "platform/platform.h"
#include "popup/popup_ctrl.h"
#include "proto/shm_segments.h"
#include "sound/audio_play_ctrl.h"
#include "sysio/console.h"
#include "sysio/tools.h"
#include "update/flash_sequence.h"
#include "update/update_end.h"
#include "update/update_files.h"

namespace {

constexpr const char *kMainDialog = "share/script/main.xml";
constexpr unsigned kAfterLinkStartMs = 1000;
constexpr unsigned kBarWaitMs = 250;
constexpr unsigned kAfterSysOffMs = 2000;
constexpr unsigned kBeforeBacklightOffMs = 1000;
constexpr unsigned kResetPassMs = 1000;
constexpr int kBacklightOff = 255;
constexpr int kStartBacklight = 2;
constexpr int kStartVolume = 3;

const char *language_background(int32_t language)
{
    if (language == LANGUAGE_ENGLISH)
        return "share/images/eng.png";
    return language == LANGUAGE_JAPANESE ? "share/images/jpn.png" : "share/images/kor/kor.png";
}

bool sdcard_mounted()
{
    bool mounted = is_sd_mounted();
    if (mounted)
        INFO("sdcard exist");
    return mounted;
}

}  // namespace

SysCtrl::SysCtrl() : BaseCtrl("SysCtrl"), MMSThread("MMSThread", 0, true), link_([] { setVolumeLevel(0); })
{
    shutDownEventType = CTRL_EVENT_SHUTDOWN;
    osdShm_ = get_shm(OSD_SHM_KEY, OSD_SHM_SIZE);
    start();
    // The link thread must be running before the pause that gives it a second to open the line; a
    // frame sent while the line is closed is dropped.
    while (!isRunning())
        msleep(1);
    msleep(kAfterLinkStartMs);
    audio_ = new AudioPlayCtrl(plat_system);
    audio_->start();
    // Neither failure stops the update: without a main window mainWindow_ stays null, and its
    // later uses test for that.
    if (!loadDialog())
        TRACE(name_.c_str(), "%s loadDialog() Error", name_.c_str());
    if (!init())
        TRACE(name_.c_str(), "%s init() Error", name_.c_str());
    // The record comes before the background and the popups, because its language picks their
    // pictures.
    tinyStorageToSysConfig(tiny_);
    popup_ = new PopupCtrl(&popupDialogManager(), nullptr);
    setMainBackground(language_background(tiny_.language));
    setTouchEnable(true);
    setBacklightLevel(kStartBacklight);
    setVolumeLevel(kStartVolume);
    setDeviceMode(0);
    // The switches are needed before the upgrade, since nodelete is handed on when the card is
    // finished.
    loadDebugConfig(stat_);
    systemUpgrade();
    TRACE(name_.c_str(), "Creator ... Complete");
    // Reached when the card has no update marker or an image failed to flash.
    link_.serial_tx(M3_CMD_RESET, 0);
    // The object has to stay alive, as the link and sound threads keep using it.
    for (;;)
        pause();
}

void SysCtrl::threadMain() { link_.run(M3_SERIAL_PATH); }

void SysCtrl::runShutDownEvent()
{
    TRACE(name_.c_str(), "Post System Shutdown");
    link_.serial_tx(M3_CMD_RESET, 0);
    TRACE(name_.c_str(), "Post System Shutdown");
}

bool SysCtrl::loadDialog()
{
    try {
        mainWindow_ = mainDialogManager().loadDialog(kMainDialog);
    } catch (const MMSError &error) {
        TRACE(name_.c_str(), "(%s) loading XML Error: %s", kMainDialog, error.what());
        return false;
    }
    // A loader that returns null without throwing counts as a failure too.
    if (!mainWindow_)
        return false;
    mainWindow_->setStaticZOrder(true);
    mainWindow_->show();
    return true;
}

bool SysCtrl::init()
{
    eventCtrlList().push_back(this);
    signup_ = new MMSEventSignup("SysCtrl");
    signup_->add("ZIVUDURUREVEDE");
    signup_->getSignal().connect(sigc::mem_fun(*this, &SysCtrl::onInputEvent));
    signup_->executeSignup();
    return true;
}

void SysCtrl::onInputEvent(MMSEvent *event)
{
    EventHooks hooks;
    hooks.beforeTimeOut = [this] {
        // The signup is made in init(), before popup_ is created, so an event can arrive while it
        // is still null.
        if (popup_ && popup_->isShown())
            popup_->showWindow(false);
    };
    hooks.afterTimeOut = [] { setTouchEnable(true); };
    dispatch_event(event, hooks);
}

void SysCtrl::setMainBackground(const char *picture)
{
    if (mainWindow_)
        mainWindow_->setBgImageName(picture, true, true);
}

// True means there was no marker and nothing was flashed, false that flashing failed. The
// constructor treats both alike and sends its reset frame.
bool SysCtrl::systemUpgrade()
{
    if (!sdcard_mounted()) {
        TRACE(name_.c_str(), "/mnd/SD0:::::::::::::::::::::::::::::::::mount fail.");
        // The null outcome keeps systemReboot() from finishing an update on a card that is not
        // there.
        systemReboot(nullptr);
    }
    TRACE(name_.c_str(), "/mnd/SD0:::::::::::::::::::::::::::::::::mount success.");
    if (!update_marker_present()) {
        TRACE(name_.c_str(), "File Error (%s)", card_file(UPDATE_MARKER).c_str());
        TRACE(name_.c_str(), "File Not Exist");
        return true;
    }
    if (popup_->isShown())
        popup_->showWindow(false);
    if (!popup_->popup_firmware_upgrade(kUpgradeSeconds, tiny_.language))
        ERROR_LINE("the upgrade popup is missing: the images are flashed without it");
    setMainBackground("share/images/bg.png");
    BoardFlashTool tool;
    // Flashing runs on this thread while the timer moves the bar, so the bar shows elapsed time
    // and not the flash progress.
    FlashOutcome outcome = flash_update_images(tool);
    if (!outcome.ok()) {
        // Nothing more is flashed and the board is not powered off: the
        // log says why, the files stay, and the run ends with one reset.
        finish_update_on_card(outcome, stat_.nodelete != 0);
        return false;
    }
    waitForTheBar();
    popup_->popup_sys_off(kSysOffSeconds, tiny_.language);
    // The pause leaves the system-off popup on view before the reboot steps begin.
    msleep(kAfterSysOffMs);
    INFO("SysStat.nodelete: [%d] ", stat_.nodelete);
    systemReboot(&outcome);
}

// The loop also ends when the popup has closed by itself during a long flash or was never loaded.
// A round with the bar not yet full takes about 350 ms: 100 in isPopupOpen() and 250 here.
void SysCtrl::waitForTheBar()
{
    // The bar runs by time: a quick flash still shows it to the end, a
    // slow one goes on at once.
    while (popup_->isPopupOpen()) {
        if (popup_->progressBarTimeOut()) {
            if (popup_->isShown())
                popup_->showWindow(false);
            return;
        }
        msleep(kBarWaitMs);
    }
}

// The card is finished first, because the board can go down at any moment once the reset frame is
// sent.
void SysCtrl::systemReboot(const FlashOutcome *outcome)
{
    if (outcome)
        finish_update_on_card(*outcome, stat_.nodelete != 0);
    else
        TRACE(name_.c_str(), "no card: nothing is logged or removed");
    if (mainWindow_)
        mainWindow_->hide();
    msleep(kBeforeBacklightOffMs);
    setBacklightLevel(kBacklightOff);
    repeat_until_dark(
        [this] {
            // A pass tries two ways down: the reset frame to the micro controller and, a second
            // later, the system's reboot command. The second one still works when the frame was
            // dropped because the line was being reopened.
            link_.serial_tx(M3_CMD_RESET, 0);
            msleep(kResetPassMs);
            plat_system("/sbin/reboot");
        },
        kResetPassMs);
}
