// Base of every controller: the name, the event memberships through which
// the system controller dispatches events, the class-wide registries and
// window stack, the connected buttons with their state images and touch
// hit tests, the one-shot input timer and the display time-out presets.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sigc++/connection.h>

#include "mms/mmstools.h"

class MMSDialogManager;
class MMSTimer;
class MMSWidget;
class MMSWindow;
struct MMSInputEvent;

enum CtrlEventType : int32_t {
    CTRL_EVENT_RECORDER = 4,
    CTRL_EVENT_TIMEOUT = 5,
    CTRL_EVENT_PLAYER = 6,
    CTRL_EVENT_INPUT = 7,
    CTRL_EVENT_SHUTDOWN = 8,
};

// One connected button of a screen.
struct ButtonConn {
    MMSWidget *widget = nullptr;  // not owned
    std::string imageBase;        // "" when the screen sets the images itself
    int32_t itemPos = 0;
    int32_t itemCount = 1;
};

// The state image names of a button: "%s_%02d_n.png", "_p", "_d".
enum class ButtonImage { Normal, Pressed, Disabled };
// False (after an error line) when the name does not fit 128 bytes.
bool button_image_name(const std::string &base, int32_t pos, ButtonImage kind, std::string &out);

using WindowSet = std::vector<MMSWindow *>;

class BaseCtrl {
public:
    BaseCtrl();
    virtual ~BaseCtrl();
    BaseCtrl(const BaseCtrl &) = delete;
    BaseCtrl &operator=(const BaseCtrl &) = delete;

    // The nineteen operations, in their order.
    virtual void createHandleInputTimer() = 0;
    virtual void runHandleInput() = 0;
    virtual void startHandleInputTimer() = 0;
    virtual void runRecordEvent(const std::string &status, const std::string &value) = 0;
    virtual void closeAllScreens();
    virtual void closeAllScreensAndPopup();
    virtual void runShutDownEvent() {}
    virtual void setSysInfo() {}
    virtual void getSysInfo() {}
    virtual void pushWindows(MMSWindow *w1, MMSWindow *w2 = nullptr, MMSWindow *w3 = nullptr,
                             MMSWindow *w4 = nullptr, MMSWindow *w5 = nullptr, bool show1 = true,
                             bool show2 = true, bool show3 = true, bool show4 = true, bool show5 = true);
    virtual void popWindows(bool erase);
    virtual void runTimeOutEvent();
    virtual bool init() = 0;
    virtual bool loadDialog() = 0;
    virtual void showScreen(bool show) = 0;
    virtual bool unloadCurrentWindows() = 0;
    virtual bool loadingCurrentWindows() = 0;
    virtual void onButtonsPress(MMSWindow *window, int x, int y);
    virtual MMSWidget *onButtonsRelease(MMSWindow *window, int x, int y);

    const std::string &getName() const { return name; }

    // Event memberships.
    void enableRecordEvent() { recordEventType = CTRL_EVENT_RECORDER; }
    void disableRecordEvent() { recordEventType = 0; }
    void enableTimeOutEvent() { timeOutEventType = CTRL_EVENT_TIMEOUT; }
    void disableTimeOutEvent() { timeOutEventType = 0; }
    void enablePlayerEvent() { playerEventType = CTRL_EVENT_PLAYER; }
    void disablePlayerEvent() { playerEventType = 0; }
    void enableHandleInput() { handleInputType = CTRL_EVENT_INPUT; }
    void disableHandleInput() { handleInputType = 0; }
    static void beginCloseAllScreens() { closeAllState = CTRL_EVENT_TIMEOUT; }
    static void endCloseAllScreens() { closeAllState = 0; }

    // Registries (filled while the controllers are built; a destroyed
    // controller leaves them).
    static BaseCtrl *findCtrlByName(const std::string &name);
    static std::vector<BaseCtrl *> getCtrlList();
    static std::vector<BaseCtrl *> getEventCtrlList();

    // The root window from "share/script/main.xml", shown; every screen's
    // dialog loads into it.  False after an error line.
    static bool loadRootWindow(const std::string &file);
    static MMSWindow *getRootWindow() { return rootWindow; }
    static MMSDialogManager *getDialogManager() { return dialogManager; }
    static size_t windowStackDepth();
    static void dumpDebugStack();

    // Input.
    MMSWidget *onButtonsInput(MMSWindow *window, MMSInputEvent *event);
    void clearPressedButton() { pressedIndex = -1; }

    // Button registration.
    bool setButtonsConn(MMSWindow *window, const std::string &widgetName, int32_t itemCount);
    MMSWidget *ConnectButton(MMSWindow *window, const std::string &widgetName, const std::string &imageBase,
                             int32_t itemCount);
    void DisConnectButtons(bool log);
    size_t buttonCount() const { return buttonConns.size(); }

    // Button states and images.
    void setButtonsConnItemPos(const std::string &widgetName, int32_t pos);
    int32_t getButtonsConnItemPos(const std::string &widgetName) const;
    int32_t getButtonsConnItemPos(size_t index) const;
    bool setButtonsImage(MMSWidget *widget, int32_t pos, const std::string &imageBase);
    bool setButtonsItemImage(MMSWidget *widget, const std::string &imageBase);
    bool setButtonsConnItemImage(size_t index, int32_t pos, bool refresh);
    bool setButtonsConnImageBase(size_t index, const std::string &imageBase);
    bool setButtonsDisableImage(size_t index, bool refresh);
    bool setButtonsFixedImage(size_t index, const std::string &path);

    // Display time-out.
    static void stopDisplayTimeOut();
    static void startDisplayTimeOut(int seconds);
    static void resetDisplayTimeOut();
    static int displayTimeOutSeconds(int32_t lcdOffMode);

    void deleteHandleInputTimer();

    // Event types, read by the system controller's dispatch on any thread.
    std::atomic<int32_t> recordEventType{0};
    std::atomic<int32_t> timeOutEventType{0};
    std::atomic<int32_t> shutDownEventType{0};
    std::atomic<int32_t> playerEventType{0};
    std::atomic<int32_t> handleInputType{0};

    static std::atomic<int32_t> closeAllState;

protected:
    // A release stepped the button to its next state (on the input
    // thread): the click sound and the display time-out restart.
    virtual void onButtonStepped(const ButtonConn &button);
    void addToCtrlList();
    void addToEventCtrlList();
    // A locked button's release clears its pressed look, but it neither
    // sounds, nor changes state, nor returns as the button acted on.
    virtual bool isButtonLocked(size_t) const { return false; }
    // The window stack without showing or hiding anything (screens that
    // show and hide their windows themselves).
    static void appendWindowSet(const WindowSet &set);
    static void removeTopWindowSet();
    // The window set on top of the stack, empty when the stack is.
    static WindowSet topWindowSet();
    // Runs closeAllScreens' reverse walk of eventCtrlList.
    static void timeOutOpenControllers();
    bool validIndex(size_t index, const char *function) const;
    // Sets the four slots, releasing each replaced image from the cache.
    void applyImages(MMSWidget *widget, const std::string &normal, const std::string &pressed, bool refresh);
    // Drops the cache references of every connected button's images.
    void releaseButtonImages();
    // The one-shot input timer, made once; its time-out runs runHandleInput.
    void makeHandleInputTimer();
    // loadDialog then init, each failure with its line; false when either
    // failed, after which the screen's windows are unloaded again.
    bool loadAndInit();
    // Closing: the window set popped and the windows unloaded, with the
    // touch panel off meanwhile unless every screen is being closed.
    void popAndUnload();
    // A dialog loaded as a child of the root window; null after the
    // "(%s) loading XML Error" line.
    MMSWindow *loadChildWindow(const std::string &file);

    std::unique_ptr<MMSTimer> handleInputTimer;
    sigc::connection handleInputConnection;
    // The input timer's thread, once a click ran on it.
    std::atomic<std::thread::id> inputThread{};
    std::string name;
    std::atomic<MMSWidget *> releasedWidget{nullptr};
    std::vector<std::unique_ptr<ButtonConn>> buttonConns;
    std::atomic<int32_t> pressedIndex{-1};

    static MMSMutex screenMutex;
    static MMSDialogManager *dialogManager;
    static MMSWindow *rootWindow;
};

// Locks the screen mutex for one showScreen.
class ScreenLock {
public:
    explicit ScreenLock(MMSMutex &mutex) : mutex_(mutex), held_(mutex.lock() == 0) {}
    ~ScreenLock()
    {
        if (held_)
            mutex_.unlock();
    }
    ScreenLock(const ScreenLock &) = delete;
    ScreenLock &operator=(const ScreenLock &) = delete;

private:
    MMSMutex &mutex_;
    bool held_;
};
