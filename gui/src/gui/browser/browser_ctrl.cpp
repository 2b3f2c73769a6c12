/*
 * Builds the browser's two windows when it is shown and tears them down when it closes, while the
 * controller and its player live on. showScreen and showEventFiles call loadingCurrentWindows,
 * which creates the windows, looks up their widgets in init and enables events and the timer; they
 * then fill the list, draw the items and push the window. Closing goes the other way: events off,
 * timer stopped, windows deleted, and the cached widget pointers cleared. A non-null screenWindow
 * is what counts as loaded throughout.
 */
#include "gui/browser/browser_ctrl.h"

#include "base/mode_port.h"
#include "base/screen_devices.h"
#include "gui/player/player_ctrl.h"
#include "mms/mmserror.h"
#include "mms/mmsimagemanager.h"
#include "mms/mmslabelwidget.h"
#include "mms/mmsmenuwidget.h"
#include "mms/mmstimer.h"
#include "mms/mmswindow.h"
#include "popup/msgbox.h"
#include "proto/msgq_ids.h"
#include "sysio/console.h"
#include "system/services/environment.h"
#include "system/services/msgq_record.h"
#include "system/services/system_msgq.h"

namespace {

constexpr const char *kBrowserDialog = "share/script/browser.xml";
constexpr const char *kDirDialog = "share/script/dir.xml";
constexpr int32_t kBrowserView = 2;

// Every image the two windows can hold, each in two slots.
constexpr const char *kImages[] = {
    "all_n",         "all_p",         "always_n",    "always_p",   "motion_n",   "motion_p",
    "event_n",       "event_p",       "cam_n",       "cam_p",      "keep_n",     "keep_p",
    "return_n",      "return_p",      "pprev_n",     "pprev_p",    "prev_n",     "prev_p",
    "next_n",        "next_p",        "nnext_n",     "nnext_p",    "bg",         "list",
    "fr_n",          "fr_p",          "front_n",     "front_p",    "evt_all_n",  "evt_all_p",
    "evt_drv_n",     "evt_drv_p",     "evt_park_n",  "evt_park_p", "park_all_n", "park_all_p",
    "park_motion_n", "park_motion_p", "park_time_n", "park_time_p"};

SysStatus &status() { return *Environment::getSysStatus(); }

}  // namespace

// Events start disabled because there are no windows yet; loadingCurrentWindows enables them. The
// player is created once and reports its next and previous requests through the signal connected
// here.
BrowserCtrl::BrowserCtrl()
{
    name = "BrowserCtrl";
    disableTimeOutEvent();
    disablePlayerEvent();
    disableHandleInput();
    addToEventCtrlList();
    addToCtrlList();
    player = std::make_unique<PlayerCtrl>();
    player->nextPrevSignal.connect(sigc::mem_fun(*this, &BrowserCtrl::onPlayNextOrPrevFile));
}

BrowserCtrl::~BrowserCtrl()
{
    // The timer goes first, since its actions use the player and the windows released below. The
    // input connections are cut before the windows they belong to are deleted.
    deleteHandleInputTimer();
    player.reset();
    screenInputConnection.disconnect();
    dirInputConnection.disconnect();
    delete dirWindow;
    delete screenWindow;
}

bool BrowserCtrl::loadDialog()
{
    screenWindow = loadChildWindow(kBrowserDialog);
    if (!screenWindow)
        return false;
    dirWindow = loadChildWindow(kDirDialog);
    return dirWindow != nullptr;
}

bool BrowserCtrl::init()
{
    auto input = sigc::mem_fun(*this, &BrowserCtrl::menuWindow_onBeforeHandleInput);
    dirInputConnection = dirWindow->onBeforeHandleInput.connect(input);
    screenInputConnection = screenWindow->onBeforeHandleInput.connect(input);
    bool ok = true;
    // Traces a missing widget and carries on, so one attempt logs several missing names; the
    // cleared flag makes init fail at the end.
    auto find = [&](MMSWindow *window, const char *widget) {
        MMSWidget *found = window->findWidget(widget);
        if (!found) {
            TRACE(name.c_str(), "Not Exist Current Widget: %s", widget);
            ok = false;
        }
        return found;
    };
    // The order matters: releaseDirButtons adds the index to BROWSER_POPUP_ALL, so "main" at index
    // 1 gives 19, BROWSER_POPUP_MAIN.
    const char *const dirNames[] = {"all", "main", "event"};
    for (size_t i = 0; i < dirButtons.size(); ++i)
        dirButtons[i] = find(dirWindow, dirNames[i]);
    // Must follow the order of the Tab enum, which also indexes kTabActions in the input code.
    const char *const tabNames[] = {"play_list_a", "play_list_n", "play_list_p",
                                    "play_list_e", "play_list_c", "play_list_k"};
    for (size_t i = 0; i < tabs.size(); ++i)
        tabs[i] = find(screenWindow, tabNames[i]);
    // Must follow the PageButton enum: "save" is the close button at index 0 and "bottom_page" is
    // PAGE_OLDER3.
    const char *const pageNames[] = {"save", "bottom_page", "next_page", "top_page", "front_page"};
    for (size_t i = 0; i < pageButtons.size(); ++i)
        pageButtons[i] = find(screenWindow, pageNames[i]);
    fileItems = dynamic_cast<MMSMenuWidget *>(find(screenWindow, "file_items"));
    filesLabel = dynamic_cast<MMSLabelWidget *>(find(screenWindow, "files"));
    // The items are created inside the menu, so nothing more can be set up without it. A widget of
    // the wrong class also ends here, because the cast then gives null.
    if (!fileItems || !filesLabel)
        return false;
    try {
        for (MMSWidget *&item : items) {
            item = fileItems->newItem();
            item->setData("");
        }
    } catch (const MMSError &error) {
        TRACE(name.c_str(), "file_items: %s", error.what());
        return false;
    }
    return ok;
}

// False means either that the windows already exist or that they could not be built. A caller that
// accepts both cases must test screenWindow instead, as showEventFiles does.
bool BrowserCtrl::loadingCurrentWindows()
{
    if (screenWindow) {
        TRACE(name.c_str(), "Already Allocated");
        return false;
    }
    // A screen without its windows or widgets is not shown at all.
    if (!loadAndInit())
        return false;
    // Touch state left from the last showing is reset before input is enabled; a stale clickBusy
    // would make the browser ignore touches.
    clickBusy = false;
    dirMode = DIR_HIDDEN;
    createHandleInputTimer();
    enablePlayerEvent();
    enableTimeOutEvent();
    enableHandleInput();
    return true;
}

void BrowserCtrl::releaseImages(MMSWindow *window)
{
    MMSImageManager *cache = window->getImageManager();
    if (!cache)
        return;
    // The whole table is released for either window, whichever images it uses: 40 names in two
    // slots make 80 calls per window.
    for (const char *image : kImages)
        for (int slot = 0; slot < 2; ++slot)
            cache->releaseImage("share/images/browser", std::string(image) + ".png");
}

// The window is taken by reference so that the member itself becomes null. It is hidden before its
// images are released, and they are released while it can still supply its image manager.
void BrowserCtrl::unloadWindow(MMSWindow *&window, sigc::connection &connection)
{
    if (!window)
        return;
    if (window->isShown()) {
        window->hide(false, false);
        window->waitUntilHidden();
    }
    releaseImages(window);
    connection.disconnect();
    delete window;
    window = nullptr;
}

bool BrowserCtrl::unloadCurrentWindows()
{
    disablePlayerEvent();
    disableTimeOutEvent();
    disableHandleInput();
    // The close runs on this timer's own thread: it is only stopped.
    if (handleInputTimer)
        handleInputTimer->stop();
    dirMode = DIR_HIDDEN;
    unloadWindow(dirWindow, dirInputConnection);
    unloadWindow(screenWindow, screenInputConnection);
    // These pointers led into the windows just deleted. Cleared, they fail the null tests in the
    // drawing and touch code instead of dangling.
    items.fill(nullptr);
    fileItems = nullptr;
    filesLabel = nullptr;
    tabs.fill(nullptr);
    pageButtons.fill(nullptr);
    dirButtons.fill(nullptr);
    sendQ(MSGQ_SYSTEM, MSG_UI_PLAYER_STOP, 0);
    return true;
}

void BrowserCtrl::createHandleInputTimer() { makeHandleInputTimer(); }

void BrowserCtrl::startHandleInputTimer()
{
    if (!handleInputTimer)
        return;
    // An action is still running, so the new touch is dropped and its flags are taken back.
    if (handleInputTimer->isRunning()) {
        clickBusy = false;
        browserAction = BROWSER_NONE;
        return;
    }
    handleInputTimer->start(1);
}

void BrowserCtrl::showScreen(bool show)
{
    ScreenLock lock(screenMutex);
    SysStatus &s = status();
    if (show) {
        s.menuBusy = 1;
        // When the browser is already loaded, a show request only updates the status flags and
        // keeps the current list and page.
        if (!screenWindow) {
            if (s.savedView != kBrowserView)
                sendQ(MSGQ_SYSTEM, MSG_UI_SET_VIEW, kBrowserView);
            if (!loadingCurrentWindows()) {
                // Nothing usable to show: the screen beneath stays.
                s.menuBusy = 0;
                s.screenOpening = 0;
                return;
            }
            // The list and items are ready before the window is pushed, so it does not first
            // appear empty.
            list.loadAll();
            markTab(TAB_ALL);
            showFileItems();
            pushWindows(screenWindow);
            screen_touch(false);
            sendQ(MSGQ_SYSTEM, MSG_UI_PLAYER_READY, 0);
            sendQ(MSGQ_SYSTEM, MSG_UI_SET_ZOOM, 0);
            screen_touch(true);
        }
        s.screenOpening = 0;
        return;
    }
    // Closing a browser that is not loaded skips the teardown but still clears the mode and busy
    // flags.
    if (screenWindow) {
        sendQ(MSGQ_SYSTEM, MSG_UI_PLAYER_STOP, 0);
        sendQ(MSGQ_SYSTEM, MSG_UI_SET_VIEW, s.savedView);
        popAndUnload();
        list.clear();
    }
    mode_set_player_active(false);
    s.menuBusy = 0;
}

void BrowserCtrl::showEventFiles(time_t from, time_t to)
{
    loadingCurrentWindows();
    if (!screenWindow) {
        status().screenOpening = 0;
        return;
    }
    pushWindows(screenWindow);
    if (MMSWidget *tab = tabs[TAB_EVENT]) {
        tab->setPressed(true, true);
        tab->setData("S");
    }
    selectPlayList(TAB_EVENT);
    list.loadDirEvt(EVENT_DIR, from, to);
    showFileItems();
    if (status().screenOpening == 1)
        status().screenOpening = 0;
}

void BrowserCtrl::runRecordEvent(const std::string &status, const std::string &)
{
    // The parameter hides the status() helper here. The "fps" report removes the loading box that
    // playPath put up.
    if (status == "fps")
        MsgBox::getInstance()->Delete();
}

void BrowserCtrl::runTimeOutEvent() { showScreen(false); }

void BrowserCtrl::runShutDownEvent()
{
    if (mode_player_active())
        player->runShutDownEvent();
}
