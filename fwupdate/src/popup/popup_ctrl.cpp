/*
 * Shows one child dialog at a time within a popup window that is loaded once, and for the upgrade
 * popup a bar window that a timer widens step by step. A popup call clears the last child, bar and
 * timer, loads its dialog, sets the display time and picture, and then shows the windows from back
 * to front. A hide comes back through onHide(), which stops the timer and marks the popup closed
 * but deletes nothing. The timer step, the hide and the clearing meet under barLock_.
 */
#include "popup/popup_ctrl.h"

#include <string>

#include "base/device_helpers.h"
#include "mms/mmsdialogmanager.h"
#include "mms/mmserror.h"
#include "mms/mmstimer.h"
#include "mms/mmstools.h"
#include "mms/mmswindow.h"
#include "mms/mmswindowmanager.h"
#include "popup/progress_bar.h"
#include "storage/tiny_storage.h"
#include "sysio/console.h"

namespace {

constexpr const char *kPopupMain = "share/script/popup_main.xml";
constexpr const char *kUpgradeDialog = "share/script/popup_upgrade.xml";
constexpr const char *kBarDialog = "share/script/upgrade_progressbar.xml";
constexpr const char *kSysOffDialog = "share/script/popup_sysoff.xml";
constexpr unsigned kOpenQueryMs = 100;

struct Pictures {
    const char *english;
    const char *japanese;
    const char *korean;

    // Language 0, the default of a record that could not be read, takes the last branch like an
    // unknown code.
    const char *pick(int32_t language) const
    {
        if (language == LANGUAGE_ENGLISH)
            return english;
        return language == LANGUAGE_JAPANESE ? japanese : korean;
    }
};

const Pictures kUpgradePictures = {"share/images/popup/upgrade/English/sysup.png",
                                   "share/images/popup/upgrade/Japan/sysup.png",
                                   "share/images/kor/sysup.png"};
const Pictures kSysOffPictures = {"share/images/popup/upgrade/English/shutdown.png",
                                  "share/images/popup/upgrade/Japan/shutdown.png",
                                  "share/images/kor/shutdown.png"};

}  // namespace

// When the main popup cannot be loaded, popupWindow_ stays null and both popup calls later return
// 0 without showing anything.
PopupCtrl::PopupCtrl(MMSDialogManager *dialogManager, MMSTheme *theme)
    : dialogManager_(dialogManager), theme_(theme)
{
    loadDialog();
    if (!popupWindow_) {
        ERROR_LINE("%s loadDialog() Error", name_.c_str());
        return;
    }
    // Touches on the popup are not consumed.
    popupWindow_->onBeforeHandleInput.connect([](MMSWindow *, MMSInputEvent *) { return false; });
    hideConnection_ = popupWindow_->onHide.connect(sigc::mem_fun(*this, &PopupCtrl::onHide));
}

// The hide signal is cut first, so a later hide no longer calls into this object.
PopupCtrl::~PopupCtrl()
{
    hideConnection_.disconnect();
    disposeChild();
}

void PopupCtrl::loadDialog()
{
    MMSWindow *window = nullptr;
    try {
        window = dialogManager_->loadDialog(kPopupMain, theme_);
    } catch (const MMSError &error) {
        ERROR_LINE("(%s) loading XML Error: %s", kPopupMain, error.what());
        return;
    }
    // A dialog of another window type turns into null here and counts as not loaded.
    popupWindow_ = dynamic_cast<MMSPopupWindow *>(window);
    if (window && !popupWindow_)
        ERROR_LINE("(%s) loading XML Error: not a popup window", kPopupMain);
}

MMSWindow *PopupCtrl::loadChild(const char *file)
{
    try {
        return dialogManager_->loadChildDialog(file, theme_);
    } catch (const MMSError &error) {
        ERROR_LINE("(%s) loading XML Error: %s", file, error.what());
        return nullptr;
    }
}

// The pointers are taken out under the lock and deleted after it, so a timer step waiting for the
// lock can go on and leave at its barRunning_ test. With nothing loaded the deletes get null and
// do nothing.
void PopupCtrl::disposeChild()
{
    MMSWindow *bar = nullptr;
    MMSTimer *timer = nullptr;
    {
        std::lock_guard<std::mutex> guard(barLock_);
        bar = barWindow_;
        timer = barTimer_;
        barWindow_ = nullptr;
        barTimer_ = nullptr;
        barRunning_ = false;
        barConnection_.disconnect();
    }
    // A step already past the lock finds the bar gone; the timer's
    // destructor does not wait for it.
    delete timer;
    delete bar;
    delete childWindow_;
    childWindow_ = nullptr;
}

// The old child is gone even when the new one fails to load. popupOpen_ is set before anything is
// shown, so a caller polling isPopupOpen() right afterwards does not take the popup for closed.
bool PopupCtrl::loadChildPopupDialog(const char *file)
{
    if (!popupWindow_)
        return false;
    disposeChild();
    childWindow_ = loadChild(file);
    if (!childWindow_)
        return false;
    popupOpen_ = true;
    return true;
}

int PopupCtrl::popup_firmware_upgrade(int seconds, int32_t language)
{
    if (!loadChildPopupDialog(kUpgradeDialog))
        return 0;
    // A bar that fails to load is null: the popup is shown without it, but the ticks still count,
    // so progressBarTimeOut() still turns true.
    MMSWindow *bar = loadChild(kBarDialog);
    auto *timer = new MMSTimer(false);
    {
        // Counters, connection and start belong to one locked block, so the first timer step finds
        // them all set.
        std::lock_guard<std::mutex> guard(barLock_);
        barWindow_ = bar;
        barTimer_ = timer;
        barTicks_ = 0;
        barTotal_ = seconds * BAR_TICKS_PER_SECOND;
        barShown_ = 0;
        barRunning_ = true;
        barConnection_ = timer->timeOut.connect(sigc::mem_fun(*this, &PopupCtrl::show_progress_bar));
        timer->start(BAR_TICK_MS);
    }
    // The bar passes 582 px only after its full time: 60 seconds give 600 ticks, tick 603 is still
    // 582 px and tick 604 reaches 583. A display time of just 60 seconds would hide the popup
    // before that.
    duration_ = unsigned(seconds) * 2;
    childWindow_->setBgImageName(kUpgradePictures.pick(language), true, true);
    showWindow(true);
    return 1;
}

// The clearing in loadChildPopupDialog() leaves barWindow_ null, so showWindow() brings up the
// child alone.
int PopupCtrl::popup_sys_off(int seconds, int32_t language)
{
    if (!loadChildPopupDialog(kSysOffDialog))
        return 0;
    duration_ = unsigned(seconds);
    childWindow_->setBgImageName(kSysOffPictures.pick(language), true, true);
    showWindow(true);
    return 1;
}

void PopupCtrl::show_progress_bar()
{
    int width = 0;
    int tick = 0;
    {
        std::lock_guard<std::mutex> guard(barLock_);
        // A step that was already under way when the bar was stopped or cleared ends here.
        if (!barRunning_)
            return;
        // The count goes up after it is read, so the first step draws tick 0 at the minimum width.
        tick = barTicks_++;
        width = bar_width(tick, barTotal_);
        barShown_ = width;
        if (barWindow_)
            barWindow_->setWidth(std::to_string(width) + "px", true);
    }
    TRACE(name_.c_str(), "WIDTH = %4d (TIMES: %4d)", width, tick);
    requestDisplayRefresh();
}

bool PopupCtrl::isShown() const { return popupWindow_ && popupWindow_->isShown(); }

void PopupCtrl::showWindow(bool show)
{
    // Each window is waited for before the next one is shown, and the bar is raised last so that
    // it lies above the child's picture. Hiding goes the other way, from front to back.
    if (popupWindow_ && show) {
        popupWindow_->setDuration(0);
        popupWindow_->setDuration(duration_);
        popupWindow_->show();
        popupWindow_->waitUntilShown();
        popupWindow_->setModal(true);
        if (IMMSWindowManager *manager = getWindowManager())
            manager->setToplevelWindow(popupWindow_);
        if (childWindow_) {
            childWindow_->show();
            childWindow_->waitUntilShown();
        }
        if (childWindow_ && barWindow_) {
            barWindow_->show();
            barWindow_->waitUntilShown();
            barWindow_->raiseToTop();
        }
    } else if (popupWindow_) {
        if (childWindow_) {
            if (barWindow_)
                barWindow_->hide();
            childWindow_->hide();
            childWindow_->waitUntilHidden();
        }
        popupWindow_->hide();
        popupWindow_->waitUntilHidden();
    }
    requestDisplayRefresh();
}

// A step held up by the lock sees barRunning_ false and draws nothing. barShown_ keeps its last
// width, so progressBarTimeOut() can still be asked after the hide.
void PopupCtrl::onHide(MMSWindow *, bool)
{
    popupWindow_->setDuration(0);
    {
        std::lock_guard<std::mutex> guard(barLock_);
        barRunning_ = false;
        if (barTimer_)
            barTimer_->stop();
    }
    popupOpen_ = false;
}

// The sleep also paces a caller that polls in a loop.
bool PopupCtrl::isPopupOpen()
{
    msleep(kOpenQueryMs);
    return popupOpen_;
}

bool PopupCtrl::progressBarTimeOut()
{
    std::lock_guard<std::mutex> guard(barLock_);
    return bar_done(barShown_);
}
