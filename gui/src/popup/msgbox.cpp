/*
 * Runs the one popup from creation to deletion and keeps its answer after it is gone. Each opener
 * goes through Create, which ends an earlier popup, loads the new dialog and arms the close timer;
 * image and event popups are filled in before they are shown. A hide reaches onPopupBeforeHide,
 * which saves the answer and re-arms the timer, and the timer then calls Delete for the teardown.
 * popupMutex covers creation, deletion and drawing, while pointerMutex covers just the pointer and
 * is taken inside it. A caller must not hold popupMutex when calling Create or Delete.
 */
#include "popup/msgbox.h"

#include <chrono>
#include <cstdio>

#include "base/live_queue.h"
#include "base/popup_service.h"
#include "base/screen_devices.h"
#include "mms/mmslabelwidget.h"
#include "mms/mmstimer.h"
#include "mms/mmswindow.h"
#include "popup/pop_ctrl.h"
#include "sysio/console.h"

namespace {

constexpr const char *kNoticeDialog = "share/script/msgbox/msgbox.xml";
constexpr const char *kFullDialog = "share/script/msgbox/full.xml";
constexpr const char *kEventDialog = "share/script/msgbox/event_file.xml";
constexpr const char *kLoadingDialog = "share/script/msgbox/loading.xml";
constexpr const char *kLoadingFrame = "share/images/msgbox/loading/%02d.png";
constexpr int kLoadingFrames = 8;
constexpr unsigned kLoadingPeriodMs = 50;
constexpr unsigned kAfterHideMs = 5;
constexpr unsigned kWakeupPauseMs = 30;
constexpr unsigned kWaitCloseStepMs = 10;

// The extra 5 ms lets the window's own duration end first: 3 seconds give 3005 ms, and 0 or a
// negative value gives 5 ms.
unsigned close_delay_ms(int seconds) { return unsigned(seconds < 0 ? 0 : seconds) * 1000u + kAfterHideMs; }

// Holds the popup mutex for one block; an error-checking lock that fails
// (the caller already holds it) is not released here.
class PopupLock {
public:
    explicit PopupLock(MMSMutex &mutex) : mutex_(mutex), held_(mutex.lock() == 0) {}
    ~PopupLock()
    {
        if (held_)
            mutex_.unlock();
    }
    PopupLock(const PopupLock &) = delete;
    PopupLock &operator=(const PopupLock &) = delete;
    bool held() const { return held_; }

private:
    MMSMutex &mutex_;
    bool held_;
};

// The controller base closes the popup through this; the popup itself is
// still made on first use.
class MsgBoxService final : public PopupService {
public:
    MsgBoxService() { install_popup_service(this); }
    void closePopup() override { MsgBox::getInstance()->Delete(); }
};

// Constructed with the program's static objects, which registers the service without creating the
// MsgBox.
MsgBoxService g_service;

}  // namespace

MsgBox *MsgBox::getInstance()
{
    static MsgBox *instance = new MsgBox();
    return instance;
}

MsgBox::MsgBox()
    : closeTimer(std::make_unique<MMSTimer>(true)), loadingTimer(std::make_unique<MMSTimer>(false))
{
    closeTimer->timeOut.connect(sigc::mem_fun(*this, &MsgBox::activeTimeOut));
    loadingTimer->timeOut.connect(sigc::mem_fun(*this, &MsgBox::loadingTimeOut));
}

void MsgBox::armCloseTimer(unsigned ms)
{
    closeTimer->stop();
    closeTimer->start(ms);
}

bool MsgBox::Create(const std::string &dialogPath, bool withButtons, int seconds, bool showNow)
{
    // A thread waiting in Blocking is released and given 30 ms to clear the flag; if the flag is
    // still set while a popup is shown, the new popup is refused.
    if (blocking) {
        Wakeup();
        msleep(kWakeupPauseMs);
    }
    {
        PopupLock lock(popupMutex);
        if (isShown() && blocking)
            return false;
    }
    INFO("Create : Delete: Start");
    closeTimer->stop();
    // Called without popupMutex, because Delete takes it itself and returns with nothing done when
    // this thread already holds it.
    Delete();
    INFO("Create : Delete: end");

    PopupLock lock(popupMutex);
    // Cleared after Delete, which writes the old popup's answer into both flags.
    cancelled = false;
    confirmed = false;
    INFO("%s", dialogPath.c_str());
    auto created = std::make_unique<PopCtrl>(dialogPath, withButtons, seconds, showNow);
    // A dialog that did not load leaves shown false and the close timer unarmed; the earlier popup
    // is gone by then.
    if (!created->getWindow())
        return false;
    hideConnection =
        created->getWindow()->onBeforeHide.connect(sigc::mem_fun(*this, &MsgBox::onPopupBeforeHide));
    {
        std::lock_guard<std::mutex> guard(pointerMutex);
        popup = std::move(created);
    }
    shown = true;
    armCloseTimer(close_delay_ms(seconds));
    return true;
}

bool MsgBox::onPopupBeforeHide(MMSWindow *source, bool)
{
    {
        std::lock_guard<std::mutex> guard(pointerMutex);
        // Delete may have taken the pointer already, and then it reads the final answer itself.
        if (!popup || static_cast<MMSWindow *>(popup->getWindow()) != source)
            return true;
        confirmed = popup->isConfirmed();
        cancelled = popup->isCancelled();
    }
    if (type == MSGBOX_PARKING_ALERT)
        screen_backlight(false);
    // Deletion is left to the timer: a touch hides the window while the input callback holds its
    // mutex, and Delete would wait for that mutex in quiesce.
    armCloseTimer(kAfterHideMs);
    return true;
}

void MsgBox::activeTimeOut()
{
    INFO("activeTimeOut : Delete: Start");
    Delete();
    INFO("activeTimeOut : Delete: end");
}

void MsgBox::Delete()
{
    INFO("Delete: Start");
    PopupLock lock(popupMutex);
    if (!lock.held() || !getWindow())
        return;
    closeTimer->stop();
    loadingTimer->stop();
    hideConnection.disconnect();
    // Once the pointer is moved out, getWindow() gives null and a hide callback already under way
    // returns early, while shown stays true until the teardown is over.
    std::unique_ptr<PopCtrl> doomed;
    {
        std::lock_guard<std::mutex> guard(pointerMutex);
        doomed = std::move(popup);
    }
    // No touch is handled on it any more; its answer is final.
    doomed->quiesce();
    doomed->showPopup(false, 0);
    confirmed = doomed->isConfirmed();
    cancelled = doomed->isCancelled();
    doomed.reset();
    screen_refresh_timer(true, false);
    const int32_t closed = type;
    // However it closes, a parking alert takes the backlight with it.
    if (closed == MSGBOX_PARKING_ALERT)
        screen_backlight(false);
    if (confirmed && !cancelled)
        runEventConfirm(closed);
    type = MSGBOX_NONE;
    // Last: a caller that waited for the close reads the final answer.
    shown = false;
}

void MsgBox::runEventConfirm(int32_t closedType)
{
    if (closedType == MSGBOX_EVENT_FILES)
        live_queue()->push(LIVE_OPEN_EVENT_FILES);
}

// Polls every 10 ms with no time limit, so the close timer or another thread has to delete the
// popup meanwhile.
void MsgBox::waitClose()
{
    while (isShown())
        msleep(kWaitCloseStepMs);
}

bool MsgBox::isShown() const { return shown; }

MMSWindow *MsgBox::getWindow() const
{
    std::lock_guard<std::mutex> guard(pointerMutex);
    return popup ? static_cast<MMSWindow *>(popup->getWindow()) : nullptr;
}

void MsgBox::Blocking(int seconds)
{
    blocking = true;
    std::unique_lock<std::mutex> lock(waitMutex);
    // The wait compares against this count, so a spurious wake-up does not end it, and a Wakeup
    // counted earlier does not either.
    const uint64_t before = wakeups;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds < 0 ? 0 : seconds);
    bool signalled = waitCondition.wait_until(lock, deadline, [&] { return wakeups != before; });
    if (signalled)
        ERROR_LINE("Signal");
    else
        ERROR_LINE("Time OUT");
    blocking = false;
}

void MsgBox::Wakeup()
{
    std::lock_guard<std::mutex> lock(waitMutex);
    ++wakeups;
    waitCondition.notify_all();
}

// The caller holds popupMutex, which keeps the popup from being deleted during the change.
void MsgBox::setImageLocked(const std::string &path)
{
    if (popup && popup->getWindow())
        popup->getWindow()->setBgImageName(path, true, true);
}

void MsgBox::setImage(const std::string &path)
{
    PopupLock lock(popupMutex);
    if (lock.held())
        setImageLocked(path);
}

void MsgBox::updateImage(const std::string &path, int seconds)
{
    PopupLock lock(popupMutex);
    if (!lock.held() || !popup)
        return;
    // The window's duration and the close timer both restart, so the popup stays for the given
    // seconds from now, not from its creation.
    popup->getWindow()->setDuration(seconds < 0 ? 0u : unsigned(seconds));
    setImageLocked(path);
    armCloseTimer(close_delay_ms(seconds));
}

bool MsgBox::showImagePopup(const char *dialog, const std::string &imagePath, bool wait, int32_t popupType,
                            int seconds)
{
    if (!Create(dialog, false, seconds, false))
        return false;
    // Set after Create, whose Delete puts the type back to MSGBOX_NONE when it closes an earlier
    // popup.
    type = popupType;
    {
        PopupLock lock(popupMutex);
        // Create released the mutex on return, so the popup may have been deleted since and is
        // checked again.
        if (lock.held() && popup) {
            setImageLocked(imagePath);
            popup->showPopup(true, seconds);
            if (popupType == MSGBOX_TOUCH_CLOSE)
                popup->setTouchClose(true);
        }
    }
    // Waits without popupMutex, so that the close timer can delete the popup in the meantime.
    if (wait)
        Blocking(seconds);
    return true;
}

bool MsgBox::Show(const std::string &imagePath, bool wait, int32_t popupType, int seconds)
{
    return showImagePopup(kNoticeDialog, imagePath, wait, popupType, seconds);
}

bool MsgBox::ShowFull(const std::string &imagePath, bool wait, int32_t popupType, int seconds)
{
    // A repeated parking alert keeps the popup already shown and does not extend its time.
    if (popupType == MSGBOX_PARKING_ALERT && type == MSGBOX_PARKING_ALERT && isShown())
        return true;
    if (popupType != MSGBOX_PARKING_ALERT)
        return showImagePopup(kFullDialog, imagePath, wait, popupType, seconds);
    // Passes false for the wait so that the backlight comes on before Blocking. It is switched on
    // after Create, because deleting an earlier parking alert switches it off.
    if (!showImagePopup(kFullDialog, imagePath, false, popupType, seconds))
        return false;
    screen_backlight(true);
    if (wait)
        Blocking(seconds);
    return true;
}

bool MsgBox::Event(int files, int seconds)
{
    if (!Create(kEventDialog, true, seconds, false))
        return false;
    PopupLock lock(popupMutex);
    if (!lock.held() || !popup) {
        ERROR_LINE("ERR: Window==NULL");
        return false;
    }
    // Null both when the dialog has no "files" widget and when that widget is not a label.
    auto *label = dynamic_cast<MMSLabelWidget *>(popup->getWindow()->findWidget("files"));
    if (!label) {
        ERROR_LINE("ERR");
        return false;
    }
    label->setText(std::to_string(files), true);
    popup->showPopup(true, seconds);
    type = MSGBOX_EVENT_FILES;
    return true;
}

bool MsgBox::Loading(int seconds)
{
    if (!Create(kLoadingDialog, false, seconds, true))
        return false;
    // Draws one frame at once instead of leaving the dialog's own picture for the first 50 ms.
    loadingTimeOut();
    loadingTimer->start(kLoadingPeriodMs);
    type = MSGBOX_LOADING;
    return true;
}

void MsgBox::loadingTimeOut()
{
    // Skips the tick if the mutex is taken: Delete stops this timer while holding it, so waiting
    // here could block both.
    if (popupMutex.trylock() != 0)
        return;
    if (isShown()) {
        // Frames run from 0 to 7 and wrap, so 7 is followed by 0 and "00.png"; a full turn takes 8
        // * 50 = 400 ms. The count carries over to the next loading popup.
        int frame = (loadingFrame + 1) % kLoadingFrames;
        loadingFrame = frame;
        char path[64];
        snprintf(path, sizeof path, kLoadingFrame, frame);
        setImageLocked(path);
    }
    popupMutex.unlock();
}

bool MsgBox::prompt(const char *dialog, int32_t promptType, int seconds)
{
    if (!Create(dialog, true, seconds, true))
        return false;
    type = promptType;
    return true;
}

bool MsgBox::KeepFull(int seconds)
{
    return prompt("share/script/msgbox/keep_full.xml", MSGBOX_KEEP_FULL, seconds);
}
bool MsgBox::MmcRatio(int seconds)
{
    return prompt("share/script/msgbox/mmc_ratio.xml", MSGBOX_MMC_RATIO, seconds);
}
bool MsgBox::MmcData(int seconds)
{
    return prompt("share/script/msgbox/mmc_data.xml", MSGBOX_MMC_DATA, seconds);
}
// Uses the same type as Format, so getType() gives MSGBOX_CONFIRM for both.
bool MsgBox::FactorySet(int seconds)
{
    return prompt("share/script/msgbox/factoryset.xml", MSGBOX_CONFIRM, seconds);
}
bool MsgBox::Format(int seconds) { return prompt("share/script/msgbox/format.xml", MSGBOX_CONFIRM, seconds); }
bool MsgBox::Damaged(int seconds)
{
    return prompt("share/script/msgbox/damaged.xml", MSGBOX_DAMAGED, seconds);
}
