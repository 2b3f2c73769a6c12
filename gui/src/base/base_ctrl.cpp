/*
 * Keeps what all controllers share: two registries, a stack of window sets, and the root window
 * that child dialogs load into. Opening a screen pushes a set, which hides the one below; closing
 * it pops the set and shows the lower one again. A time-out walks the event registry backwards and
 * lets each member close itself, while closeAllState tells the pop code to leave lower sets hidden
 * and the touch panel alone. Registry and stack data are copied out under the lock, so that slow
 * window calls run without it. loadRootWindow has to succeed before loadChildWindow can work.
 */
#include "base/base_ctrl.h"

#include <algorithm>
#include <string>
#include <thread>

#include "base/popup_service.h"
#include "base/screen_devices.h"
#include "mms/mmsdialogmanager.h"
#include "mms/mmserror.h"
#include "mms/mmstimer.h"
#include "mms/mmswindow.h"
#include "system/services/environment.h"
#include "proto/msgq_ids.h"
#include "system/services/msgq_record.h"
#include "system/services/system_msgq.h"
#include "sysio/console.h"
#include "utils/display_timer.h"

// Nonzero while every screen is being closed; popWindows and popAndUnload read it to change their
// behaviour.
std::atomic<int32_t> BaseCtrl::closeAllState{0};
MMSMutex BaseCtrl::screenMutex;
// Set together with rootWindow once the main dialog has loaded; null until then, which
// loadChildWindow checks.
MMSDialogManager *BaseCtrl::dialogManager = nullptr;
MMSWindow *BaseCtrl::rootWindow = nullptr;

namespace {

// The registries and the window stack change only on the main thread at
// start-up and under the screen mutex; the lock keeps a reader on another
// thread from seeing a vector half-changed.
std::mutex &registry_mutex()
{
    // A function-local static is built on first use, so a controller constructed during static
    // initialisation can already register.
    static std::mutex mutex;
    return mutex;
}

std::vector<BaseCtrl *> &ctrl_list()
{
    static std::vector<BaseCtrl *> list;
    return list;
}

std::vector<BaseCtrl *> &event_ctrl_list()
{
    static std::vector<BaseCtrl *> list;
    return list;
}

std::vector<WindowSet> &window_stack()
{
    static std::vector<WindowSet> stack;
    return stack;
}

// The wait makes the order of calls the order on screen: a caller that next hides another window
// does so only after this one is up.
void show_and_wait(MMSWindow *window)
{
    window->show();
    window->waitUntilShown();
}

void hide_and_wait(MMSWindow *window)
{
    window->hide(false, false);
    window->waitUntilHidden();
}

void remove_from(std::vector<BaseCtrl *> &list, BaseCtrl *ctrl)
{
    list.erase(std::remove(list.begin(), list.end(), ctrl), list.end());
}

}  // namespace

BaseCtrl::BaseCtrl() = default;

BaseCtrl::~BaseCtrl()
{
    // Done before taking the lock: this may wait for a running click, and that click may itself
    // need the registry mutex, which is not recursive.
    deleteHandleInputTimer();
    std::lock_guard<std::mutex> lock(registry_mutex());
    remove_from(ctrl_list(), this);
    remove_from(event_ctrl_list(), this);
}

void BaseCtrl::addToCtrlList()
{
    std::lock_guard<std::mutex> lock(registry_mutex());
    ctrl_list().push_back(this);
}

// The order of these calls decides the closing order, because timeOutOpenControllers walks the
// list from its end. Neither registry checks for duplicates.
void BaseCtrl::addToEventCtrlList()
{
    std::lock_guard<std::mutex> lock(registry_mutex());
    event_ctrl_list().push_back(this);
}

// Returns the first controller registered under the name, or null. The lock covers only the
// search, so the pointer is good only as long as that controller lives.
BaseCtrl *BaseCtrl::findCtrlByName(const std::string &wanted)
{
    std::lock_guard<std::mutex> lock(registry_mutex());
    const auto &list = ctrl_list();
    auto it =
        std::find_if(list.begin(), list.end(), [&](const BaseCtrl *ctrl) { return ctrl->name == wanted; });
    return it == list.end() ? nullptr : *it;
}

std::vector<BaseCtrl *> BaseCtrl::getCtrlList()
{
    std::lock_guard<std::mutex> lock(registry_mutex());
    return ctrl_list();
}

// Returns a copy, so the caller can run controller code that uses the registries without holding
// the lock.
std::vector<BaseCtrl *> BaseCtrl::getEventCtrlList()
{
    std::lock_guard<std::mutex> lock(registry_mutex());
    return event_ctrl_list();
}

bool BaseCtrl::loadRootWindow(const std::string &file)
{
    // A second call succeeds at once and ignores its file argument.
    if (rootWindow)
        return true;
    auto *manager = new MMSDialogManager();
    try {
        rootWindow = manager->loadDialog(file);
    } catch (const MMSError &error) {
        ERROR_LINE("(%s) loading XML Error: %s", file.c_str(), error.what());
        delete manager;
        return false;
    }
    // Published only after the load succeeded; after an MMSError both statics are still null, so
    // the call can be repeated.
    dialogManager = manager;
    show_and_wait(rootWindow);
    return true;
}

void BaseCtrl::pushWindows(MMSWindow *w1, MMSWindow *w2, MMSWindow *w3, MMSWindow *w4, MMSWindow *w5,
                           bool show1, bool show2, bool show3, bool show4, bool show5)
{
    // The touch panel stays off until the stack matches the screen, so no tap reaches a
    // half-changed set of windows.
    screen_touch(false);
    MMSWindow *const windows[] = {w1, w2, w3, w4, w5};
    const bool shows[] = {show1, show2, show3, show4, show5};
    WindowSet set;
    for (size_t i = 0; i < std::size(windows); ++i) {
        if (!windows[i])
            continue;
        // Null arguments are skipped wherever they stand. A window with its show flag false still
        // joins the set, so a later push or pop hides it with the others.
        set.push_back(windows[i]);
        if (shows[i])
            show_and_wait(set.back());
    }
    WindowSet top;
    {
        std::lock_guard<std::mutex> lock(registry_mutex());
        if (!window_stack().empty())
            top = window_stack().back();
    }
    // The old set is hidden only after the new one is shown, so there is no moment with neither on
    // screen.
    for (MMSWindow *window : top)
        hide_and_wait(window);
    appendWindowSet(set);
    screen_touch(true);
}

// With sets A and B on the stack, shows A, hides B and, if erase is true, leaves only A. With
// erase false B stays on top of the stack, though hidden. An empty stack changes no window.
void BaseCtrl::popWindows(bool erase)
{
    // Read once, so that switching the touch panel off and on stays paired even if closeAllState
    // changes meanwhile.
    const bool closingAll = closeAllState != 0;
    if (!closingAll)
        screen_touch(false);
    WindowSet top;
    WindowSet below;
    bool any = false;
    {
        std::lock_guard<std::mutex> lock(registry_mutex());
        const auto &stack = window_stack();
        any = !stack.empty();
        if (any)
            top = stack.back();
        // While everything closes, the lower set is not shown, as it would only flash up before
        // being closed in turn.
        if (stack.size() > 1 && !closingAll)
            below = stack[stack.size() - 2];
    }
    for (MMSWindow *window : below)
        show_and_wait(window);
    for (MMSWindow *window : top)
        hide_and_wait(window);
    if (any && erase)
        removeTopWindowSet();
    if (!closingAll)
        screen_touch(true);
}

void BaseCtrl::appendWindowSet(const WindowSet &set)
{
    std::lock_guard<std::mutex> lock(registry_mutex());
    window_stack().push_back(set);
}

void BaseCtrl::removeTopWindowSet()
{
    std::lock_guard<std::mutex> lock(registry_mutex());
    if (!window_stack().empty())
        window_stack().pop_back();
}

// A copy of the set, but the windows it points to are still owned elsewhere.
WindowSet BaseCtrl::topWindowSet()
{
    std::lock_guard<std::mutex> lock(registry_mutex());
    return window_stack().empty() ? WindowSet{} : window_stack().back();
}

size_t BaseCtrl::windowStackDepth()
{
    std::lock_guard<std::mutex> lock(registry_mutex());
    return window_stack().size();
}

void BaseCtrl::dumpDebugStack()
{
    std::lock_guard<std::mutex> lock(registry_mutex());
    INFO("========== DebugStack ===================");
    const auto &stack = window_stack();
    for (size_t i = 0; i < stack.size(); ++i) {
        std::string names;
        for (MMSWindow *window : stack[i])
            names += "## " + window->getName() + " ## ";
        INFO("[%zu] : %s", i, names.c_str());
    }
}

void BaseCtrl::runTimeOutEvent() { showScreen(false); }

// Closes the last registered controllers first. Each flag is read when its turn comes, so a
// controller whose membership an earlier one has cleared is skipped.
void BaseCtrl::timeOutOpenControllers()
{
    std::vector<BaseCtrl *> list = getEventCtrlList();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if ((*it)->timeOutEventType == CTRL_EVENT_TIMEOUT)
            (*it)->runTimeOutEvent();
}

void BaseCtrl::closeAllScreens()
{
    BaseCtrl *browser = findCtrlByName("BrowserCtrl");
    // The former value is put back at the end, so a call made between beginCloseAllScreens and
    // endCloseAllScreens does not end that phase early.
    const int32_t saved = closeAllState.exchange(CTRL_EVENT_TIMEOUT);
    if (browser && browser->timeOutEventType == CTRL_EVENT_TIMEOUT) {
        sendQ(MSGQ_SYSTEM, MSG_UI_PLAYER_STOP, 0);
        sendQ(MSGQ_SYSTEM, MSG_UI_SET_VIEW, Environment::getSysStatus()->savedView);
    }
    timeOutOpenControllers();
    closeAllState = saved;
}

void BaseCtrl::closeAllScreensAndPopup()
{
    // Switched here for the whole run, because popWindows and popAndUnload leave the touch panel
    // alone while closeAllState is set.
    screen_touch(false);
    closeAllState = CTRL_EVENT_TIMEOUT;
    if (PopupService *popup = popup_service())
        popup->closePopup();
    // Automatic refresh is off during the walk, so the closing steps are not refreshed one by one.
    screen_auto_refresh(false);
    timeOutOpenControllers();
    screen_auto_refresh(true);
    closeAllState = 0;
    screen_touch(true);
}

void BaseCtrl::stopDisplayTimeOut() { stop_display_timer(); }

void BaseCtrl::startDisplayTimeOut(int seconds) { start_display_timer(seconds); }

int BaseCtrl::displayTimeOutSeconds(int32_t lcdOffMode)
{
    static constexpr int kPresets[] = {60, 180, 60, 60};
    // Mode 1 gives 180 seconds, modes 0, 2 and 3 give 60. The checked value is used directly as an
    // index, so it must lie between 0 and 3.
    return kPresets[sysenv_valid_or_default(&SysEnv::lcdOffMode, lcdOffMode)];
}

void BaseCtrl::resetDisplayTimeOut()
{
    start_display_timer(displayTimeOutSeconds(Environment::getSysEnv()->lcdOffMode));
}

// init runs only after a successful load. Either failure calls unloadCurrentWindows, which
// therefore has to cope with windows that were only partly loaded.
bool BaseCtrl::loadAndInit()
{
    bool ok = loadDialog();
    if (!ok)
        console_trace(name.c_str(), __func__, __LINE__, "%s loadDialog() Error", name.c_str());
    else if (!(ok = init()))
        console_trace(name.c_str(), __func__, __LINE__, "%s init() Error", name.c_str());
    if (!ok)
        unloadCurrentWindows();
    return ok;
}

void BaseCtrl::popAndUnload()
{
    popWindows(true);
    // popWindows has just switched the touch panel on again, so it goes off a second time for the
    // unload. The set leaves the stack first, so the stack never holds windows that are already
    // unloaded.
    const bool touch = closeAllState == 0;
    if (touch)
        screen_touch(false);
    unloadCurrentWindows();
    if (touch)
        screen_touch(true);
}

void BaseCtrl::makeHandleInputTimer()
{
    if (handleInputTimer)
        return;
    handleInputTimer = std::make_unique<MMSTimer>(true);
    // The thread id is stored before the handler runs, so that deleteHandleInputTimer, called from
    // within the click, can recognise its own thread. Nothing starts the timer here.
    handleInputConnection = handleInputTimer->timeOut.connect([this] {
        inputThread = std::this_thread::get_id();
        runHandleInput();
    });
}

MMSWindow *BaseCtrl::loadChildWindow(const std::string &file)
{
    if (!dialogManager) {
        console_trace(name.c_str(), __func__, __LINE__, "(%s) loading XML Error: no root window",
                      file.c_str());
        return nullptr;
    }
    try {
        return dialogManager->loadChildDialog(file);
    } catch (const MMSError &error) {
        console_trace(name.c_str(), __func__, __LINE__, "(%s) loading XML Error: %s", file.c_str(),
                      error.what());
    }
    return nullptr;
}

void BaseCtrl::deleteHandleInputTimer()
{
    if (!handleInputTimer)
        return;
    // Stopped and disconnected before the wait, so that no new click begins while the last one
    // ends.
    handleInputTimer->stop();
    handleInputConnection.disconnect();
    // A click still being handled uses this screen, which goes next: let it
    // end, unless it is that click closing its own screen.
    if (inputThread != std::this_thread::get_id())
        while (handleInputTimer->isRunning())
            msleep(1);
    // With the pointer empty, a repeated call does nothing and makeHandleInputTimer can build a
    // new timer.
    handleInputTimer.reset();
}
