// The player's touches: a tap on the video shows or hides the controls,
// the six buttons are hit-tested on the input thread and acted on, one at
// a time, on the player's own timer thread; the keep copy with its popups.
#include "base/mode_port.h"
#include "base/screen_devices.h"
#include "gui/player/keep_copy.h"
#include "gui/player/player_ctrl.h"
#include "gui/recordings/recording_list.h"
#include "mms/mmsinput.h"
#include "mms/mmstimer.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "popup/msgbox.h"
#include "proto/msgq_ids.h"
#include "sysio/console.h"
#include "system/services/environment.h"
#include "system/services/msgq_record.h"
#include "system/services/system_msgq.h"

namespace {

// The touch area of a button starts this many pixels above its drawn top edge.
constexpr int kHitRaise = 15;
constexpr unsigned kPlaySettleMs = 100;
constexpr int kKeepLoadingSeconds = 30;
constexpr int kSwitchLoadingSeconds = 10;
constexpr int kKeepFullSeconds = 10;
constexpr int kNoticeSeconds = 2;
constexpr uint64_t kClusterBytes = 64 * 1024;

}  // namespace

void PlayerCtrl::createHandleInputTimer() { makeHandleInputTimer(); }

void PlayerCtrl::startHandleInputTimer()
{
    // A click that arrives while the timer still runs is dropped: both marks are cleared so that
    // the next touch is accepted.
    if (!handleInputTimer)
        return;
    if (handleInputTimer->isRunning()) {
        clickBusy = false;
        pressedIndex = -1;
        return;
    }
    if (handleInputType == CTRL_EVENT_INPUT)
        handleInputTimer->start(1);
}

bool PlayerCtrl::bodyWindow_onBeforeHandleInput(MMSWindow *, MMSInputEvent *event)
{
    if (event->type != MMSINPUTEVENTTYPE_BUTTONRELEASE)
        return true;
    // Near either end of the file the tap does nothing. With 60 seconds in total, second 58 still
    // toggles the controls and second 59 does not.
    if (totalSeconds - currentSecond < 2 || currentSecond <= 0) {
        TRACE(name.c_str(), "skip");
        return true;
    }
    // The current state is passed as the wish, so shown controls are hidden and hidden ones shown.
    hideControls(controlsShown);
    screen_auto_refresh(true);
    return true;
}

bool PlayerCtrl::bottomWindow_onBeforeHandleInput(MMSWindow *, MMSInputEvent *event)
{
    // clickBusy stays set from an accepted release until its action has ended, which keeps a
    // second click from overwriting pressedIndex.
    if (MsgBox::getInstance()->isShown() || clickBusy || handleInputType != CTRL_EVENT_INPUT)
        return true;
    if (event->type == MMSINPUTEVENTTYPE_BUTTONPRESS) {
        // While playing, a press needs more than one second left and a position past 0; when
        // paused the position does not matter. A press refused here leaves no button pressed, so
        // its release finds nothing either.
        if ((totalSeconds - currentSecond > 1 && currentSecond > 0) || !playing)
            pressButtons(event->posx, event->posy);
    } else if (event->type == MMSINPUTEVENTTYPE_BUTTONRELEASE && releaseButtons(event->posx, event->posy)) {
        // Set before the action is started, because runHandleInput() clears it at its end.
        clickBusy = true;
        if (pressedIndex == BTN_PLAY)
            togglePause();
        else
            startHandleInputTimer();
        screen_auto_refresh(true);
    }
    return true;
}

bool PlayerCtrl::inHitArea(MMSWidget *widget, int x, int y) const
{
    if (!widget)
        return false;
    const MMSFBRectangle r = widget->getGeometry();
    // The right and bottom edges are exclusive. A button at y 400 with height 50 takes touches
    // from 385 to 449.
    return x >= r.x && x < r.x + r.w && y >= r.y - kHitRaise && y < r.y + r.h;
}

bool PlayerCtrl::canPress(int index) const
{
    // Once the file is in the Keep folder, copied now or found there, it cannot be asked for
    // again.
    if (index == BTN_KEEP)
        return !keepFound && !isKept;
    if (index == BTN_TOGGLE)
        return twoChannel && playing;
    return true;
}

void PlayerCtrl::pressButtons(int x, int y)
{
    // Pressable buttons that the touch misses are set to not pressed, so one press leaves no older
    // one standing.
    for (int i = 0; i < BTN_COUNT; ++i)
        if (buttons[size_t(i)] && canPress(i))
            buttons[size_t(i)]->setPressed(inHitArea(buttons[size_t(i)], x, y), true);
}

bool PlayerCtrl::releaseButtons(int x, int y)
{
    releasedWidget = nullptr;
    for (int i = 0; i < BTN_COUNT; ++i) {
        MMSWidget *button = buttons[size_t(i)];
        // The finger must lift on the button it pressed; sliding off cancels the click.
        // inHitArea() comes first because it turns away a null button before isPressed() is called
        // on it.
        if (inHitArea(button, x, y) && button->isPressed()) {
            pressedIndex = i;
            releasedWidget = button;
            screen_click_sound();
            break;
        }
    }
    // Cleared only after the search, which reads the pressed states.
    for (MMSWidget *button : buttons)
        if (button)
            button->setPressed(false, true);
    return releasedWidget != nullptr;
}

void PlayerCtrl::stepFile(bool next)
{
    // Touch stays off until the signal's receivers have returned. A paused player counts as
    // playing from here, before the other file is asked for.
    screen_touch(false);
    playing = true;
    userSwitch = 1;
    updatePlayButton();
    TRACE(name.c_str(), "emit");
    nextPrevSignal.emit(next);
    screen_touch(true);
}

void PlayerCtrl::runHandleInput()
{
    if (!MsgBox::getInstance()->isShown()) {
        // Stopped for the length of the action. Play, Toggle and a keep copy made during playback
        // start it again below.
        positionTimer->stop();
        switch (pressedIndex.load()) {
        case BTN_BACK:
            if (mode_is_busy()) {
                screen_touch(false);
                TRACE(name.c_str(), "emit");
                nextPrevSignal.emit(true);
                screen_touch(true);
            } else {
                closePlayer();
            }
            break;
        case BTN_KEEP: runKeep(); break;
        case BTN_REWIND: stepFile(false); break;
        case BTN_WIND: stepFile(true); break;
        case BTN_PLAY:
            updatePlayButton();
            msleep(kPlaySettleMs);
            // The input type can change during the wait, so it is tested again before the timer
            // starts.
            if (handleInputType == CTRL_EVENT_INPUT)
                startPositionTimer();
            break;
        case BTN_TOGGLE:
            // Playback may have ended since the press was accepted, so it is tested again; the
            // timer restarts either way.
            if (playing) {
                MsgBox::getInstance()->Loading(kSwitchLoadingSeconds);
                frontChannel = !frontChannel;
                sendQ(MSGQ_SYSTEM, MSG_UI_PLAYER_SWITCH, 0);
            }
            startPositionTimer();
            break;
        default: break;
        }
    }
    // A click dropped because of an open popup ends here too. The index is reset before clickBusy,
    // since the input thread may store a new index as soon as clickBusy is false.
    pressedIndex = -1;
    clickBusy = false;
}

void PlayerCtrl::runKeep()
{
    // Read before the pause below, so that a player paused by the user stays paused after the
    // copy.
    const bool wasPlaying = playing;
    MsgBox::getInstance()->Loading(kKeepLoadingSeconds);
    setPlaying(false);
    const int result = KeepRunning();
    // A failure has shown its own popup in KeepRunning(), and a copy after removing has shown the
    // overwrite notice, so neither gets one here.
    if (result == KEEP_COPIED || result == KEEP_COPIED_AFTER_EMPTYING)
        MsgBox::getInstance()->Show("share/images/msgbox/keep_complete.png", true, MSGBOX_NOTICE,
                                    kNoticeSeconds);
    else if (result == KEEP_NONE)
        MsgBox::getInstance()->Delete();
    if (wasPlaying) {
        setPlaying(true);
        startPositionTimer();
    }
}

int PlayerCtrl::KeepRunning()
{
    MsgBox *box = MsgBox::getInstance();
    KeepUi ui;
    // Runs on the copying thread and holds it until the popup closes. A popup that could not be
    // shown counts as a timeout, as does one closed without confirm or cancel.
    ui.askFull = [box] {
        if (!box->KeepFull(kKeepFullSeconds))
            return KeepAnswer::TimeOut;
        box->waitClose();
        if (box->isConfirm())
            return KeepAnswer::Confirm;
        return box->isCancel() ? KeepAnswer::Cancel : KeepAnswer::TimeOut;
    };
    ui.emptying = [box] { box->Loading(kKeepLoadingSeconds); };
    ui.removing = [box] {
        box->Show("share/images/msgbox/keep_overwrite.png", true, MSGBOX_NOTICE, kNoticeSeconds);
        box->Loading(kKeepLoadingSeconds);
    };
    const int32_t clusters = Environment::getSysStatus()->keepClusters;
    // A negative count would turn into a huge unsigned capacity, so it becomes 0. The product
    // needs 64 bits: 100000 clusters are 6553600000 bytes.
    const uint64_t capacity = uint64_t(clusters > 0 ? clusters : 0) * kClusterBytes;
    KeepCopy keep(KEEP_DIR, capacity, ui);
    const KeepOutcome outcome = keep.run(getCurrentPath());
    switch (outcome) {
    // Only isKept is set, which is enough for canPress() to refuse the Keep button; KEEP_NONE
    // makes runKeep() take the loading popup away.
    case KeepOutcome::AlreadyKept: isKept = true; return KEEP_NONE;
    case KeepOutcome::Copied:
    case KeepOutcome::CopiedAfterEmptying:
    case KeepOutcome::CopiedAfterRemoving: break;
    case KeepOutcome::Refused:
    case KeepOutcome::NotAnswered: return KEEP_NONE;
    case KeepOutcome::Failed:
    case KeepOutcome::NoRoom:
        box->Show("share/images/msgbox/keep_fail.png", true, MSGBOX_NOTICE, kNoticeSeconds);
        return KEEP_FAILED;
    }
    keepFound = true;
    isKept = true;
    screen_auto_refresh(true);
    // After a plain copy the loading popup stays up until runKeep() shows the completion notice.
    if (outcome != KeepOutcome::Copied)
        box->Delete();
    return outcome == KeepOutcome::Copied                ? KEEP_COPIED
           : outcome == KeepOutcome::CopiedAfterEmptying ? KEEP_COPIED_AFTER_EMPTYING
                                                         : KEEP_COPIED_AFTER_REMOVING;
}
