// The browser's touches: the popup's three buttons, the tabs, the close
// and page buttons and the items, hit-tested on the input thread; an
// accepted touch becomes an action for the browser's timer thread.
#include "base/screen_devices.h"
#include "gui/browser/browser_ctrl.h"
#include "mms/mmsinput.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "popup/msgbox.h"
#include "system/services/environment.h"

namespace {

// Tabs lie above this line, the close and page buttons below the second.
constexpr int kTabsBottom = 90;
// The bounds leave no gap: y up to 90 belongs to the tabs, 91 to 388 to the items, and 389 onward
// to the close and page buttons.
constexpr int kPagesTop = 389;

// A null widget counts as not hit, so callers may pass array entries that are not filled in.
bool contains(const MMSWidget *widget, int x, int y)
{
    return widget && widget->getGeometry().contains(x, y);
}

void set_pressed(MMSWidget *widget, bool pressed)
{
    if (widget)
        widget->setPressed(pressed, true);
}

}  // namespace

// Every path returns true. Touches are ignored while clickBusy is set, which lasts from an
// accepted release until runHandleInput has finished the action.
bool BrowserCtrl::menuWindow_onBeforeHandleInput(MMSWindow *window, MMSInputEvent *event)
{
    if (clickBusy || handleInputType != CTRL_EVENT_INPUT)
        return true;
    // Touches on the visible popup are handled here directly, without going through
    // onButtonsInput.
    if (window == dirWindow && dirWindow->isShown()) {
        if (event->type == MMSINPUTEVENTTYPE_BUTTONPRESS) {
            pressDirButtons(event->posx, event->posy);
            screen_auto_refresh(true);
        } else if (event->type == MMSINPUTEVENTTYPE_BUTTONRELEASE) {
            browserAction = releaseDirButtons(event->posx, event->posy);
            screen_auto_refresh(true);
            clickBusy = true;
            afterBrowserTouch();
        }
        return true;
    }
    if (window != screenWindow)
        return true;
    MMSWidget *released = onButtonsInput(window, event);
    if (!released)
        return true;
    // Stays BROWSER_NONE if the released widget is neither a tab nor a page button;
    // afterBrowserTouch then simply lifts clickBusy.
    int32_t action = BROWSER_NONE;
    static constexpr int32_t kTabActions[] = {BROWSER_ALL,   BROWSER_DRIVE,     BROWSER_PARK,
                                              BROWSER_EVENT, BROWSER_CAMCORDER, BROWSER_KEEP};
    static constexpr int32_t kPageActions[] = {BROWSER_CLOSE, BROWSER_OLDER3, BROWSER_OLDER, BROWSER_NEWER,
                                               BROWSER_NEWER3};
    for (size_t i = 0; i < tabs.size(); ++i)
        if (released == tabs[i])
            action = kTabActions[i];
    for (size_t i = 0; i < pageButtons.size(); ++i)
        if (released == pageButtons[i])
            action = kPageActions[i];
    browserAction = action;
    // Must be set before the timer can start. runHandleInput clears it at its end, and setting it
    // after that would lock out further touches.
    clickBusy = true;
    afterBrowserTouch();
    return true;
}

void BrowserCtrl::afterBrowserTouch()
{
    if (Environment::getSysStatus()->acc == 0) {
        // Ignition off: every screen closes instead.
        clickBusy = false;
        browserAction = BROWSER_NONE;
        closeAllScreens();
    } else if (browserAction == BROWSER_NONE) {
        clickBusy = false;
    } else {
        startHandleInputTimer();
    }
}

bool BrowserCtrl::pressDirButtons(int x, int y)
{
    bool any = false;
    // Sets the pressed state of all three buttons, so a press on one also releases the others.
    for (MMSWidget *button : dirButtons) {
        const bool hit = contains(button, x, y);
        set_pressed(button, hit);
        any = any || hit;
    }
    return any;
}

int32_t BrowserCtrl::releaseDirButtons(int x, int y)
{
    // A release that hits no pressed button closes the popup.
    int32_t action = BROWSER_POPUP_CLOSE;
    for (size_t i = 0; i < dirButtons.size(); ++i) {
        // The press and the release must fall on the same button. The test on action keeps the
        // first hit; the third button, index 2, gives 18 + 2 = 20, BROWSER_POPUP_EVENT.
        if (action == BROWSER_POPUP_CLOSE && contains(dirButtons[i], x, y) && dirButtons[i]->isPressed()) {
            screen_click();
            action = BROWSER_POPUP_ALL + int32_t(i);
        }
    }
    for (MMSWidget *button : dirButtons)
        set_pressed(button, false);
    return action;
}

void BrowserCtrl::onButtonsPress(MMSWindow *window, int x, int y)
{
    if (window != screenWindow || clickBusy || MsgBox::getInstance()->isShown())
        return;
    // With a popup open the items and page buttons beneath it do not react, but the tabs still
    // take the press that can close it.
    if (dirMode == DIR_HIDDEN) {
        if (y >= kPagesTop)
            pressPageButtons(x, y);
        else if (y > kTabsBottom)
            pressFileItems(x, y);
    }
    if (y <= kTabsBottom)
        pressPlayLists(x, y);
}

void BrowserCtrl::pressPageButtons(int x, int y)
{
    // The page buttons need at least a full page of recordings: with three in the list only the
    // close button can be pressed.
    const bool pages = list.size() >= size_t(RecordingList::kPageItems);
    for (size_t i = 0; i < pageButtons.size(); ++i)
        set_pressed(pageButtons[i], (i == PAGE_CLOSE || pages) && contains(pageButtons[i], x, y));
}

void BrowserCtrl::pressFileItems(int x, int y)
{
    for (MMSWidget *item : items)
        if (item && !item->getData().empty() && contains(item, x, y))
            item->setPressed(true, true);
}

void BrowserCtrl::pressPlayLists(int x, int y)
{
    for (size_t i = 0; i < tabs.size(); ++i) {
        // An open popup leaves only its own tab active, and touching that one toggles the popup
        // shut.
        if ((dirMode == DIR_PARK && i != TAB_PARK) || (dirMode == DIR_EVENT && i != TAB_EVENT))
            continue;
        if (contains(tabs[i], x, y)) {
            tabs[i]->setPressed(true, true);
            return;
        }
    }
}

MMSWidget *BrowserCtrl::onButtonsRelease(MMSWindow *window, int x, int y)
{
    if (window != screenWindow || MsgBox::getInstance()->isShown())
        return nullptr;
    MMSWidget *released = y <= kTabsBottom ? releasePlayLists(x, y) : nullptr;
    // Run for any y, as is releaseFileItems: a finger may slide away before lifting, and the
    // button or item it first pressed must still lose its pressed look.
    if (MMSWidget *page = releasePageButtons(x, y))
        released = page;
    releaseFileItems(x, y);
    return released;
}

MMSWidget *BrowserCtrl::releasePlayLists(int x, int y)
{
    MMSWidget *released = nullptr;
    for (MMSWidget *tab : tabs) {
        if (contains(tab, x, y) && tab->isPressed()) {
            released = tab;
            screen_click();
            break;
        }
    }
    for (MMSWidget *tab : tabs) {
        if (!tab)
            continue;
        // With a tab chosen, that one alone stays lit and takes the "S" mark. Otherwise the tab
        // already marked is lit again and the marks stay as they were.
        const bool keep = released ? tab == released : !tab->getData().empty();
        tab->setPressed(keep, true);
        tab->setSelected(keep, true);
        if (released)
            tab->setData(keep ? "S" : "");
    }
    return released;
}

MMSWidget *BrowserCtrl::releasePageButtons(int x, int y)
{
    MMSWidget *released = nullptr;
    for (MMSWidget *button : pageButtons) {
        // The button must have been pressed first, and the first match wins; the loop below then
        // clears them all.
        if (!released && contains(button, x, y) && button->isPressed()) {
            released = button;
            screen_click();
        }
    }
    for (MMSWidget *button : pageButtons)
        set_pressed(button, false);
    return released;
}

void BrowserCtrl::releaseFileItems(int x, int y)
{
    std::string play;
    for (MMSWidget *item : items) {
        // The data is a list position as text, so even the first recording gives a non-empty "0"
        // and emptiness can stand for no hit.
        if (play.empty() && contains(item, x, y) && item->isPressed())
            play = item->getData();
        set_pressed(item, false);
    }
    if (play.empty())
        return;
    screen_click();
    // Playback starts directly from this call, not through browserAction and the timer, and after
    // the pressed looks have been cleared.
    playFileIndex(play);
}
