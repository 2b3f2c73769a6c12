/*
 * Runs the main menu, from which the other screens are opened and the live view is reached again.
 * A touch passes through onWindowInput, which updates the button looks and starts the input timer
 * for one chosen widget; onClick then looks its name up in kEntries. Shared status flags such as
 * screenOpening and liveReturning hold back further choices while a change is under way. The event
 * file browser can also be opened directly for a time range, with the menu placed beneath it.
 */
#include "gui/menu/menu_main_ctrl.h"

#include <iterator>

#include "base/mode_port.h"
#include "mms/mmsinput.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "sysio/console.h"
#include "system/services/environment.h"
#include "utils/display_timer.h"

namespace {

// Together with the step length this bounds the wait in backToLive to about 50 seconds of
// sleeping.
constexpr int kLiveWaitSteps = 5000;
constexpr unsigned kLiveWaitStepMs = 10;

// The entries in hit-test order; Count marks "live".
const struct {
    const char *widget;
    MenuScreen screen;
} kEntries[] = {
    {"camera", MenuScreen::Camera}, {"memory", MenuScreen::Memory}, {"playback", MenuScreen::Playback},
    {"sound", MenuScreen::Sound},   {"info", MenuScreen::Info},     {"live", MenuScreen::Count},
    {"system", MenuScreen::System},
};

SysStatus &status() { return *Environment::getSysStatus(); }

}  // namespace

MenuMainCtrl::MenuMainCtrl() : ScreenCtrl("MenuMainCtrl", "share/script/menu.xml")
{
    openedFromMainMenu = true;  // its own opening ends the one an entry began
    alreadyLoadedLog = "exist windows";
    setScreenImages("share/images/menu",
                    {"cam_n.png", "cam_p.png", "info_n.png", "info_p.png", "live_n.png", "live_p.png",
                     "mem_n.png", "mem_p.png", "play_n.png", "play_p.png", "sound_n.png", "sound_p.png",
                     "system_n.png", "system_p.png", "title.png"});
    disableTimeOutEvent();
    // Before the screens it opens, so closing all screens closes them first.
    addToEventCtrlList();
    for (size_t i = 0; i < screens.size(); ++i)
        if (const auto create = menu_screen_maker(MenuScreen(i)).create)
            screens[i].reset(create());
}

MenuMainCtrl::~MenuMainCtrl() { showConnection.disconnect(); }

bool MenuMainCtrl::connectButtons()
{
    bool all = true;
    for (const auto &entry : kEntries)
        all = setButtonsConn(window, entry.widget, 1) && all;
    return all;
}

bool MenuMainCtrl::init()
{
    showConnection = window->onAfterShow.connect(sigc::mem_fun(*this, &MenuMainCtrl::onAfterShow));
    return ScreenCtrl::init();
}

void MenuMainCtrl::onAfterShow(MMSWindow *, bool)
{
    // Clears looks left pressed from before the menu was hidden, so no entry appears held down
    // when it returns.
    for (const auto &entry : kEntries)
        if (MMSWidget *widget = window ? window->findWidget(entry.widget) : nullptr)
            if (widget->isPressed())
                widget->setPressed(false, true);
}

bool MenuMainCtrl::unloadCurrentWindows()
{
    // Disconnected before the base class unloads, while the window that owns the signal still
    // exists.
    showConnection.disconnect();
    return ScreenCtrl::unloadCurrentWindows();
}

void MenuMainCtrl::pushWindows(MMSWindow *, MMSWindow *, MMSWindow *, MMSWindow *, MMSWindow *, bool, bool,
                               bool, bool, bool)
{
    // The arguments are ignored, as the menu has a single window. It is appended to the window
    // sets only once it is fully shown.
    window->show();
    window->waitUntilShown();
    appendWindowSet({window});
}

void MenuMainCtrl::popWindows(bool)
{
    if (window) {
        window->hide(false, false);
        window->waitUntilHidden();
    }
    removeTopWindowSet();
}

bool MenuMainCtrl::onWindowInput(MMSWindow *source, MMSInputEvent *event)
{
    if (handleInputType != CTRL_EVENT_INPUT)
        return true;
    const SysStatus &s = status();
    if (s.liveReturning == 1 || s.screenOpening == 1 || s.accChanging == 1) {
        // Only clears the pressed looks.
        if (event->type == MMSINPUTEVENTTYPE_BUTTONRELEASE)
            onButtonsInput(source, event);
        return true;
    }
    // Looks and the click sound follow every touch, even while busy.
    MMSWidget *widget = onButtonsInput(source, event);
    if (widget && !busy) {
        // Raised before the timer starts, so a second button touched meanwhile gets its pressed
        // look but cannot replace handleWidget.
        busy = true;
        handleWidget = widget;
        startHandleInputTimer();
    }
    return true;
}

void MenuMainCtrl::onClick(const std::string &widgetName)
{
    SysStatus &s = status();
    if (s.liveReturning == 1 || s.recorderOn == 1)
        return;
    for (const auto &entry : kEntries) {
        if (widgetName != entry.widget)
            continue;
        // Makes onWindowInput refuse new choices while the screen opens. Here only the branch for
        // a screen that is not built in clears it again, as nothing opens in that case.
        s.screenOpening = 1;
        if (entry.screen == MenuScreen::Count) {
            backToLive();
        } else if (BaseCtrl *opened = screen(entry.screen)) {
            opened->showScreen(true);
        } else {
            TRACE(name.c_str(), "%s: that screen is not built in", entry.widget);
            s.screenOpening = 0;
        }
    }
}

void MenuMainCtrl::backToLive()
{
    SysStatus &s = status();
    s.liveReturning = 1;
    s.menuBusy = 1;
    // Must be cleared before displayTimeOut is called, or a ready signal set during that call
    // would be lost and the loop below would wait its full time.
    s.liveReady = 0;
    // The recording stop may still be finishing (its confirm is polled);
    // a restart asked meanwhile would be refused and the menu left stuck.
    mode_wait_idle();
    // The live view's time-out handling takes the system back to it.
    displayTimeOut();
    for (int step = 0; step < kLiveWaitSteps && s.liveReady == 0; ++step)
        msleep(kLiveWaitStepMs);
}

void MenuMainCtrl::showEventFiles(time_t from, time_t to)
{
    const MenuScreenMaker &browser = menu_screen_maker(MenuScreen::Playback);
    BaseCtrl *opened = screen(MenuScreen::Playback);
    // Both the screen and its function for showing event files are needed; if either is absent,
    // the time range is dropped and the plain menu opens.
    if (!opened || !browser.showEventFiles) {
        TRACE(name.c_str(), "no file browser built in: the main menu opens instead");
        showScreen(true);
        return;
    }
    // The menu's windows are loaded and put on the window sets without being shown here, so the
    // menu lies beneath the browser.
    loadingCurrentWindows();
    if (window)
        appendWindowSet({window});
    browser.showEventFiles(opened, from, to);
}
