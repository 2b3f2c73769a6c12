/*
 * Loads one dialog, shows it and turns touches into a yes or no answer. The constructor loads,
 * connects the input callback and may show the window at once. A release on a button then goes
 * through onBeforeHandleInput to answer, which stores the result and hides the window. Before
 * reading the final answer or destroying the object, the owner calls quiesce so that no touch is
 * still being handled.
 */
#include "popup/pop_ctrl.h"

#include "base/base_ctrl.h"
#include "base/screen_devices.h"
#include "mms/mmsdialogmanager.h"
#include "mms/mmserror.h"
#include "mms/mmsinput.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "sysio/console.h"
#include "system/services/environment.h"

PopCtrl::PopCtrl(const std::string &path, bool buttons, int seconds, bool showNow)
    : dialogPath(path), withButtons(buttons), manager(std::make_unique<MMSDialogManager>())
{
    // Touch stays off until the dialog is loaded, connected and perhaps shown.
    screen_touch(false);
    if (loadDialog()) {
        init();
        if (showNow)
            showPopup(true, seconds);
    }
    screen_touch(true);
}

// Disconnecting first keeps new calls out, then taking the mutex waits for a running one. Calling
// this from the input callback would deadlock, as that thread holds the mutex.
void PopCtrl::quiesce()
{
    inputConnection.disconnect();
    std::lock_guard<std::mutex> wait_for_input(inputMutex);
}

PopCtrl::~PopCtrl()
{
    quiesce();
    // The window is hidden before the manager that owns it is destroyed.
    if (window && window->isShown())
        hideAndWait();
    manager.reset();
}

bool PopCtrl::loadDialog()
{
    MMSWindow *loaded = nullptr;
    try {
        loaded = manager->loadDialog(dialogPath);
    } catch (const MMSError &error) {
        console_error("src/popup/pop_ctrl", "loadDialog", __LINE__, "Error (%s): %s", dialogPath.c_str(),
                      error.what());
        return false;
    }
    // A dialog of another window type counts as not loaded; the cast relies on this check.
    window = loaded && loaded->getType() == MMSWINDOWTYPE_POPUPWINDOW ? static_cast<MMSPopupWindow *>(loaded)
                                                                      : nullptr;
    if (!window)
        console_error("src/popup/pop_ctrl", "loadDialog", __LINE__, "Error (%s)", dialogPath.c_str());
    return window != nullptr;
}

bool PopCtrl::init()
{
    inputConnection =
        window->onBeforeHandleInput.connect(sigc::mem_fun(*this, &PopCtrl::onBeforeHandleInput));
    if (!withButtons)
        return true;
    cancel = window->findWidget("cancel");
    confirm = window->findWidget("confirm");
    if (cancel && confirm)
        return true;
    console_error("src/popup/pop_ctrl", "init", __LINE__, "POP Connect Error");
    return false;
}

void PopCtrl::showPopup(bool show, int seconds)
{
    if (!window)
        return;
    if (!show) {
        hideAndWait();
        return;
    }
    window->setDuration(seconds < 0 ? 0u : unsigned(seconds));
    window->show();
    window->waitUntilShown();
}

void PopCtrl::hideAndWait()
{
    window->hide(false, false);
    window->waitUntilHidden();
}

void PopCtrl::answer(bool yes)
{
    {
        // Stored before the hide, because the hide callback reads the answer. The lock ends with
        // this block, since that callback takes answerMutex again.
        std::lock_guard<std::mutex> lock(answerMutex);
        confirmed = yes;
        cancelled = !yes;
    }
    if (window && window->isShown())
        hideAndWait();
}

void PopCtrl::onConfirm() { answer(true); }
void PopCtrl::onCancel() { answer(false); }

bool PopCtrl::isConfirmed() const
{
    std::lock_guard<std::mutex> lock(answerMutex);
    return confirmed;
}

bool PopCtrl::isCancelled() const
{
    std::lock_guard<std::mutex> lock(answerMutex);
    return cancelled;
}

void PopCtrl::pressButtons(int x, int y)
{
    for (MMSWidget *button : {cancel, confirm})
        if (button)
            button->setPressed(button->getGeometry().contains(x, y), true);
    screen_refresh_once();
}

MMSWidget *PopCtrl::releaseButtons(int x, int y)
{
    MMSWidget *hit = nullptr;
    for (MMSWidget *button : {cancel, confirm}) {
        // A button counts only if it was also pressed: a press on "cancel" released over "confirm"
        // gives no hit.
        if (!hit && button && button->getGeometry().contains(x, y) && button->isPressed())
            hit = button;
    }
    if (hit)
        screen_click();
    for (MMSWidget *button : {cancel, confirm})
        if (button)
            button->setPressed(false, true);
    screen_refresh_once();
    return hit;
}

bool PopCtrl::onBeforeHandleInput(MMSWindow *, MMSInputEvent *event)
{
    std::lock_guard<std::mutex> lock(inputMutex);
    if (event->type == MMSINPUTEVENTTYPE_BUTTONPRESS && withButtons) {
        pressButtons(event->posx, event->posy);
        return true;
    }
    if (event->type != MMSINPUTEVENTTYPE_BUTTONRELEASE)
        return true;
    // Runs before the backlight check, so the buttons are released even when the touch only wakes
    // the display.
    MMSWidget *hit = withButtons ? releaseButtons(event->posx, event->posy) : nullptr;
    SysStatus &status = *Environment::getSysStatus();
    if (!status.backlightOn) {
        // The first touch on a dark display only wakes it.
        if (status.acc == 1) {
            screen_backlight(true);
            BaseCtrl::resetDisplayTimeOut();
        }
    } else if (touchClose) {
        hideAndWait();
    } else if (hit && hit == cancel) {
        onCancel();
    } else if (hit && hit == confirm) {
        onConfirm();
    }
    return true;
}
