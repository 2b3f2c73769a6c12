// The calibration screen's taps: the body window's touches also reach the
// title bar's "home" and "back" (the title bar takes no touch itself), the
// selection bar's buttons and the arrows go through the registered
// buttons; one action at a time runs on the input timer's thread, and the
// lane poll hands its actions over the same way.
#include <cstdint>

#include "base/screen_devices.h"
#include "gui/lane_calib/calib_ldws_ctrl.h"
#include "mms/mmsinput.h"
#include "mms/mmstimer.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "sysio/tools.h"

namespace {

constexpr unsigned kClickDelayMs = 1;
constexpr int kTopButtonHeight = 110;
constexpr unsigned kPostPollMs = 10;
// 51 looks at clickBusy with 50 sleeps of 10 ms between them: postCalibAction waits about half a
// second at most.
constexpr int kPostChecks = 51;

// Keeps the widget's own x, y and width but replaces its height, so the touch area reaches 110
// pixels down from the widget's top edge.
bool inTopButton(MMSWidget *widget, int x, int y)
{
    MMSFBRectangle r = widget->getGeometry();
    r.h = kTopButtonHeight;
    return widget->isVisible() && r.contains(x, y);
}

}  // namespace

void CalibLdwsCtrl::createHandleInputTimer() { makeHandleInputTimer(); }

void CalibLdwsCtrl::startHandleInputTimer() { armInputTimer(); }

// The caller must already hold clickBusy and have set calibAction, because the timer's thread
// reads the action. On false the claim has been given back and the action is lost.
bool CalibLdwsCtrl::armInputTimer()
{
    if (handleInputTimer && !handleInputTimer->isRunning()) {
        // Touch goes off before the start: with a 1 ms delay the action could otherwise finish and
        // switch touch on first, and this call would then leave it off.
        screen_touch(false);
        handleInputTimer->start(kClickDelayMs);
        return true;
    }
    // The previous action's thread is still on its way out: dropped.
    clickBusy = false;
    calibAction = None;
    return false;
}

// Two sources can deliver a released button: the title bar's pair, tested by position, and the
// registered buttons, asked only when the first found nothing. The event counts as handled on
// every path.
bool CalibLdwsCtrl::onWindowInput(MMSWindow *window, MMSInputEvent *event)
{
    MMSWidget *released = nullptr;
    if (window == bodyWindow && !clickBusy) {
        if (event->type == MMSINPUTEVENTTYPE_BUTTONPRESS)
            pressTopButtons(event->posx, event->posy);
        else if (event->type == MMSINPUTEVENTTYPE_BUTTONRELEASE)
            released = releaseTopButtons(event->posx, event->posy);
    }
    if (!released) {
        if (clickBusy)
            return true;
        released = onButtonsInput(window, event);
        screen_refresh_once();
        if (!released)
            return true;
    }
    // The lane poll may have claimed the flag since the test above; the exchange lets just one
    // side win, and the losing tap is dropped.
    if (clickBusy.exchange(true))
        return true;
    // A button without an entry in actionOf starts no timer, so the claim has to be returned here.
    calibAction = actionOf(released);
    if (calibAction != None)
        startHandleInputTimer();
    else
        clickBusy = false;
    return true;
}

void CalibLdwsCtrl::pressTopButtons(int x, int y)
{
    for (MMSWidget *button : {homeButton, backButton}) {
        if (!button->isVisible())
            continue;
        const bool inside = inTopButton(button, x, y);
        button->setPressed(inside, true);
        if (inside)
            screen_refresh_once();
    }
}

// A tap counts when the button was pressed and the release falls inside it too. Both buttons are
// then drawn released, so a finger that slid off leaves neither looking pressed.
MMSWidget *CalibLdwsCtrl::releaseTopButtons(int x, int y)
{
    MMSWidget *found = nullptr;
    for (MMSWidget *button : {homeButton, backButton})
        if (inTopButton(button, x, y) && button->isPressed()) {
            found = button;
            screen_click();
            break;
        }
    homeButton->setPressed(false, true);
    backButton->setPressed(false, true);
    screen_refresh_once();
    return found;
}

void CalibLdwsCtrl::onButtonsPress(MMSWindow *window, int x, int y)
{
    if (clickBusy)
        return;
    BaseCtrl::onButtonsPress(window, x, y);
    screen_refresh_once();
}

CalibLdwsCtrl::Action CalibLdwsCtrl::actionOf(const MMSWidget *widget) const
{
    const std::pair<const MMSWidget *, Action> buttons[] = {
        {homeButton, Home},
        {backButton, Back},
        {leftButton, ArrowLeft},
        {rightButton, ArrowRight},
        {upButton, ArrowUp},
        {downButton, ArrowDown},
        {functionButton, ToggleTyreMode},
        {bonnetButton, EditBonnet},
        {vanishButton, EditVanish},
        {tireButton, EditTyres},
        {ltireButton, EditLeftTyre},
        {rtireButton, EditRightTyre},
    };
    for (const auto &[button, action] : buttons)
        if (button == widget)
            return action;
    return None;
}

bool CalibLdwsCtrl::postCalibAction(Action action)
{
    for (int check = 0; clickBusy; ++check) {
        if (check + 1 >= kPostChecks)
            return false;
        msleep(kPostPollMs);
    }
    // Another thread can take the flag between the loop's last look and this line; the exchange
    // detects that and the post fails.
    if (clickBusy.exchange(true))
        return false;
    calibAction = action;
    return armInputTimer();
}

void CalibLdwsCtrl::endAction()
{
    // Cleared before clickBusy: once the flag is free, a waiting poster may store its own action,
    // which a later clear would wipe out.
    calibAction = None;
    clickBusy = false;
    screen_touch(true);
}

void CalibLdwsCtrl::runHandleInput()
{
    // The screen may have closed between the tap and the timer. Then the action is dropped, and
    // the claim and touch are given back here, since endAction is not called.
    const bool usable =
        topWindow && bodyWindow && bottomWindow && topWindow->isShown() && !topWindow->willHide();
    if (!usable) {
        clickBusy = false;
        calibAction = None;
        screen_refresh_once();
        screen_touch(true);
        return;
    }
    // clickBusy is still set and touch still off at this point; endAction gives both back.
    runAction(Action(calibAction.load()));
}
