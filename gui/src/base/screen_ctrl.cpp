/*
 * Loads a dialog, turns touches on it into clicks and takes it down again. The input filter stores
 * the touched widget in handleWidget and starts a short timer, whose thread takes the widget out
 * and calls onClick(). The busy flag spans that whole path, so further touches are ignored until
 * the action has returned. Opening and closing go through showScreen(), which holds the screen
 * mutex around loading, stacking and unloading.
 */
#include "base/screen_ctrl.h"

#include "mms/mmsdialogmanager.h"
#include "mms/mmserror.h"
#include "mms/mmsimagemanager.h"
#include "mms/mmstimer.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "sysio/console.h"
#include "system/services/environment.h"

namespace {

constexpr unsigned kClickDelayMs = 1;

}  // namespace

ScreenCtrl::ScreenCtrl(const std::string &ctrlName, const std::string &file) : dialogFile(file)
{
    name = ctrlName;
    disableHandleInput();
}

ScreenCtrl::~ScreenCtrl()
{
    // The timer and the input connection go before the window, because both lead to code that uses
    // its widgets.
    deleteHandleInputTimer();
    inputConnection.disconnect();
    delete window;
}

void ScreenCtrl::setScreenImages(const std::string &folder, std::vector<std::string> files)
{
    imageFolder = folder;
    imageFiles = std::move(files);
}

void ScreenCtrl::releaseScreenImages()
{
    releaseButtonImages();
    // Without a root window there is no image cache, and the loop below releases nothing.
    MMSImageManager *cache = rootWindow ? rootWindow->getImageManager() : nullptr;
    for (const std::string &file : imageFiles)
        for (int slot = 0; cache && slot < 2; ++slot)
            cache->releaseImage(imageFolder, file);
}

void ScreenCtrl::createHandleInputTimer() { makeHandleInputTimer(); }

void ScreenCtrl::runHandleInput()
{
    // Takes the widget and clears the slot in one atomic step, so a click is acted on once. The
    // widget must not be used after onClick(), which may have closed the screen and deleted the
    // window that owns it.
    MMSWidget *widget = handleWidget.exchange(nullptr);
    if (widget)
        onClick(widget->getName());
    busy = false;
}

void ScreenCtrl::startHandleInputTimer()
{
    if (handleInputTimer && !handleInputTimer->isRunning()) {
        handleInputTimer->start(kClickDelayMs);
        return;
    }
    // The previous click is still being handled: this one is dropped.
    handleWidget = nullptr;
    busy = false;
}

bool ScreenCtrl::onWindowInput(MMSWindow *source, MMSInputEvent *event)
{
    if (busy || handleInputType != CTRL_EVENT_INPUT)
        return true;
    MMSWidget *widget = onButtonsInput(source, event);
    if (widget) {
        // Set before the timer starts, because the timer's thread clears it. Set afterwards, it
        // could overwrite that clear and leave the screen ignoring touches.
        busy = true;
        handleWidget = widget;
        startHandleInputTimer();
    }
    return true;
}

bool ScreenCtrl::loadDialog()
{
    if (!dialogManager) {
        console_trace(name.c_str(), __func__, __LINE__, "(%s) loading XML Error: no root window",
                      dialogFile.c_str());
        return false;
    }
    try {
        window = dialogManager->loadChildDialog(dialogFile);
    } catch (const MMSError &error) {
        // A load error ends here as a null window and a false result, so callers need not catch
        // anything.
        console_trace(name.c_str(), __func__, __LINE__, "(%s) loading XML Error: %s", dialogFile.c_str(),
                      error.what());
        window = nullptr;
    }
    return window != nullptr;
}

bool ScreenCtrl::init()
{
    // Needs a loaded window, so loadDialog() must have succeeded first.
    inputConnection = window->onBeforeHandleInput.connect(sigc::mem_fun(*this, &ScreenCtrl::onWindowInput));
    bool ok = connectButtons();
    getSysInfo();
    handleWidget = nullptr;
    return ok;
}

bool ScreenCtrl::loadingCurrentWindows()
{
    if (window) {
        console_trace(name.c_str(), __func__, __LINE__, "%s", alreadyLoadedLog);
        return false;
    }
    if (!loadDialog()) {
        console_trace(name.c_str(), __func__, __LINE__, "%s loadDialog() Error", name.c_str());
        return false;
    }
    // A failed init() is traced and returned, but the window stays loaded and input is still
    // enabled. False therefore doesn't mean that no window exists, which is why showScreen() tests
    // the pointer instead.
    bool ok = init();
    if (!ok)
        console_trace(name.c_str(), __func__, __LINE__, "%s init() Error", name.c_str());
    busy = false;
    createHandleInputTimer();
    enableTimeOutEvent();
    enableHandleInput();
    return ok;
}

bool ScreenCtrl::unloadCurrentWindows()
{
    // New input and the timer are stopped before anything is torn down, so no fresh click starts
    // on a window about to be deleted.
    disableTimeOutEvent();
    disableHandleInput();
    if (handleInputTimer)
        handleInputTimer->stop();
    if (!window)
        return true;
    if (window->isShown()) {
        window->hide(false, false);
        // Hiding is waited for, since the window is deleted a few lines below.
        window->waitUntilHidden();
    }
    releaseScreenImages();
    DisConnectButtons(false);
    inputConnection.disconnect();
    delete window;
    // Null marks the screen as closed: the next load is accepted, and a second unload returns
    // early.
    window = nullptr;
    return true;
}

void ScreenCtrl::showScreen(bool show)
{
    ScreenLock lock(screenMutex);
    if (show) {
        // Showing a screen that is already open loads nothing, and this flag keeps its window from
        // being pushed a second time.
        const bool wasOpen = window != nullptr;
        loadingCurrentWindows();
        // A dialog that did not load leaves the screen beneath in place.
        if (window && !wasOpen)
            pushWindows(window);
        if (openedFromMainMenu)
            Environment::getSysStatus()->screenOpening = 0;
        return;
    }
    if (window)
        popAndUnload();
}
