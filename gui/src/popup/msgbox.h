// The program's single popup service: at most one popup at a time, closed
// by its display time, a touch answer or a new popup; callers may wait
// for it, read its answer, and the loading popup animates itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <sigc++/connection.h>

#include "mms/mmstools.h"

class MMSTimer;
class MMSWindow;
class PopCtrl;

enum MsgBoxType : int32_t {
    MSGBOX_NONE = 0,
    MSGBOX_NOTICE = 1,
    MSGBOX_TOUCH_CLOSE = 2,
    MSGBOX_STATUS = 3,
    MSGBOX_EVENT_FILES = 4,
    MSGBOX_PARKING_ALERT = 5,
    MSGBOX_SHUTDOWN = 6,
    MSGBOX_DAMAGED = 8,
    MSGBOX_CONFIRM = 9,
    MSGBOX_FORMAT = 10,
    MSGBOX_FACTORY_RESET = 12,
    MSGBOX_MMC_RATIO = 13,
    MSGBOX_LCD_OFF = 14,
    MSGBOX_KEEP_FULL = 15,
    MSGBOX_LOADING = 16,
    MSGBOX_REAR_CAMERA = 17,
    MSGBOX_MMC_DATA = 18,
};

class MsgBox {
public:
    static MsgBox *getInstance();

    bool Create(const std::string &dialogPath, bool withButtons, int seconds, bool showNow);
    bool Show(const std::string &imagePath, bool blocking, int32_t type, int seconds);
    bool ShowFull(const std::string &imagePath, bool blocking, int32_t type, int seconds);
    bool Event(int files, int seconds);
    bool Loading(int seconds);
    bool KeepFull(int seconds);
    bool MmcRatio(int seconds);
    bool MmcData(int seconds);
    bool FactorySet(int seconds);
    bool Format(int seconds);
    bool Damaged(int seconds);

    void Delete();
    void waitClose();
    bool isConfirm() const { return confirmed; }
    bool isCancel() const { return cancelled; }
    bool isShown() const;
    bool isBlocking() const { return blocking; }
    int32_t getType() const { return type; }
    void setImage(const std::string &path);
    void updateImage(const std::string &path, int seconds);

    void Blocking(int seconds);
    void Wakeup();

    // The popup window shown, or null (tests and the harness).
    MMSWindow *getWindow() const;

private:
    MsgBox();
    bool showImagePopup(const char *dialog, const std::string &imagePath, bool blocking, int32_t type,
                        int seconds);
    bool prompt(const char *dialog, int32_t promptType, int seconds);
    void activeTimeOut();
    bool onPopupBeforeHide(MMSWindow *source, bool goback);
    void loadingTimeOut();
    void setImageLocked(const std::string &path);
    void armCloseTimer(unsigned ms);
    void runEventConfirm(int32_t closedType);

    std::string name = "MsgBox";
    std::mutex waitMutex;
    std::condition_variable waitCondition;
    uint64_t wakeups = 0;  // under waitMutex
    // Guards creating, deleting and animating the popup.
    MMSMutex popupMutex;
    // Guards the popup pointer against the hide callback, which runs on
    // the hiding thread without the popup mutex.
    mutable std::mutex pointerMutex;
    std::unique_ptr<PopCtrl> popup;
    std::atomic<int32_t> type{MSGBOX_NONE};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> confirmed{false};
    std::atomic<bool> blocking{false};
    // A popup exists, from its creation to the end of its deletion.
    std::atomic<bool> shown{false};
    std::unique_ptr<MMSTimer> closeTimer;
    sigc::connection hideConnection;
    std::unique_ptr<MMSTimer> loadingTimer;
    std::atomic<int> loadingFrame{0};
};
