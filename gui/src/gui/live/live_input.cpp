// The live view's touch filter: its own hit tests on the bottom buttons
// (areas widened upward), the pressed looks, and the codes it queues.
#include <iterator>

#include "base/live_queue.h"
#include "base/screen_devices.h"
#include "gui/live/live_ctrl.h"
#include "mms/mmsinput.h"
#include "mms/mmswidget.h"
#include "popup/msgbox.h"
#include "sysio/console.h"
#include "system/services/environment.h"

namespace {

constexpr int kHitWidenUp = 20;

SysStatus &status() { return *Environment::getSysStatus(); }

}  // namespace

// The rectangle is half-open: the left and top edges count, the right and bottom ones do not. With
// 20 pixels of widening, a button at y 400 with height 60 takes touches from y 380 to 459.
bool LiveCtrl::inHitArea(MMSWidget *widget, int x, int y) const
{
    MMSFBRectangle r = widget->getGeometry();
    return x >= r.x && x < r.x + r.w && y >= r.y - kHitWidenUp && y < r.y + r.h;
}

// While recEvent is set or recState is 4, the hit loops start at the microphone button, so the
// record button can be neither pressed nor released as a choice. isOnBottomButton still counts it,
// so a touch there does not change the view either.
size_t LiveCtrl::firstHitButton() const { return status().recEvent || recState == 4 ? BTN_MIC : BTN_REC; }

bool LiveCtrl::pressBottomButtons(int x, int y)
{
    if (status().booting == 1 || liveThread->isBusy())
        return false;
    bool hit = false;
    for (size_t i = firstHitButton(); i < BTN_COUNT; ++i) {
        MMSWidget *button = buttons[i];
        if (!button || !button->isVisible())
            continue;
        bool inside = inHitArea(button, x, y);
        // Set for misses too, so a new press clears a pressed look left on another visible button
        // in the loop.
        button->setPressed(inside, true);
        hit = hit || inside;
    }
    if (hit)
        screen_refresh_once();
    return hit;
}

bool LiveCtrl::releaseBottomButtons(int x, int y)
{
    // Cleared before the early return, so releaseInput can't act on a button from an earlier
    // touch.
    releasedWidget = nullptr;
    if (status().booting == 1)
        return false;
    bool anyPressed = false;
    for (size_t i = firstHitButton(); i < BTN_COUNT; ++i) {
        MMSWidget *button = buttons[i];
        // The finger must lift inside a button that still has its pressed look; sliding off before
        // the release cancels the choice.
        if (button && button->isVisible() && button->isPressed() && inHitArea(button, x, y)) {
            releasedWidget = button;
            break;
        }
    }
    // Goes over the whole array, since the record button may have been pressed before
    // firstHitButton began to skip it.
    for (MMSWidget *button : buttons) {
        if (button && button->isPressed()) {
            anyPressed = true;
            button->setPressed(false, true);
        }
    }
    screen_refresh_once();
    // True means some button had a pressed look, not that one was chosen. After sliding off,
    // releasedWidget is null and releaseInput neither queues a code nor changes the view.
    return anyPressed;
}

bool LiveCtrl::isOnBottomButton(int x, int y) const
{
    for (MMSWidget *button : buttons)
        if (button && button->isVisible() && inHitArea(button, x, y))
            return true;
    return false;
}

bool LiveCtrl::liveWindow_onBeforeHandleInput(MMSWindow *, MMSInputEvent *event)
{
    std::lock_guard<std::mutex> lock(inputMutex);
    const bool press = event->type == MMSINPUTEVENTTYPE_BUTTONPRESS;
    const bool release = event->type == MMSINPUTEVENTTYPE_BUTTONRELEASE;
    if (!press && !release)
        return true;
    const int x = event->posx;
    const int y = event->posy;
    const SysStatus &s = status();
    MsgBox *popup = MsgBox::getInstance();
    if (menuOpen) {
        if (release)
            releaseBottomButtons(x, y);
    } else if (s.lcdOff == 1) {
        if (release) {
            if (s.backlightOn) {
                screen_backlight(false);
                stopDisplayTimeOut();
            }
            if (!screen_sound_playing()) {
                TRACE(name.c_str(), "HOT TEMP");
                screen_play_sound("share/sound/011.pcm");
            }
        }
    } else if (s.acc == 0) {
        // A tap brings both a press and a release; these checks keep the second from queueing
        // another alert while the first waits or a popup is up.
        if (!liveThread->isQueued(LIVE_PARKING_ALERT) && !popup->isShown())
            pushCode(LIVE_PARKING_ALERT);
    } else if (s.booting || parkingScreen) {
        // Nothing to touch before the first mode, or on the parking screen.
    } else if (liveThread->isBusy() || popup->isShown()) {
        if (release)
            releaseBottomButtons(x, y);
    } else if (press) {
        pressBottomButtons(x, y);
    } else {
        releaseInput(x, y);
    }
    return true;
}

void LiveCtrl::releaseInput(int x, int y)
{
    // Indexed like the buttons array, so the order must follow the Button enum; the assertion
    // below checks the length but not the order.
    static constexpr int32_t kButtonCodes[] = {LIVE_MANUAL_EVENT, LIVE_TOGGLE_MIC, LIVE_TOGGLE_PARKING,
                                               LIVE_OPEN_MENU, LIVE_TOGGLE_TVOUT};
    static_assert(std::size(kButtonCodes) == BTN_COUNT);
    const bool pressed = releaseBottomButtons(x, y);
    // A touch on a dark screen just wakes it: the button code or view change it would otherwise
    // cause is dropped.
    if (!status().backlightOn) {
        if (barCountdown == -1)
            showBottomBar(true);
        screen_backlight(true);
    } else if (barCountdown == -1) {
        showBottomBar(true);
        screen_refresh_once();
    } else if (pressed) {
        for (size_t i = 0; i < BTN_COUNT; ++i)
            if (releasedWidget && releasedWidget == buttons[i])
                pushCode(kButtonCodes[i]);
    } else if (!isOnBottomButton(x, y)) {
        pushCode(LIVE_CHANGE_VIEW);
    }
    resetDisplayTimeOut();
}
