// The updater's popups over its main window: the upgrade popup with its
// bar filled by time, and the system-off popup.  One popup window holds
// the child dialog of the popup shown; its display time hides it, or the
// update sequence does.  Windows are made and deleted on the calling
// (main) thread only: a hide, from whichever thread, just closes the popup
// and stops the bar, and the next popup clears the last one's windows.
// The bar, its timer and its tick count are owned under one lock.
#pragma once

#include <sigc++/sigc++.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class MMSDialogManager;
class MMSTheme;
class MMSTimer;
class MMSWindow;
class MMSPopupWindow;

class PopupCtrl {
public:
    PopupCtrl(MMSDialogManager *dialogManager, MMSTheme *theme);
    // The updater keeps its one popup controller; the last popup's windows
    // and timer go with it.
    ~PopupCtrl();
    PopupCtrl(const PopupCtrl &) = delete;
    PopupCtrl &operator=(const PopupCtrl &) = delete;

    // The upgrade popup for the seconds the bar takes (shown twice as
    // long); 0 when its dialog could not be loaded (nothing is shown).
    int popup_firmware_upgrade(int seconds, int32_t language);
    // The system-off popup for the seconds; 0 when its dialog is missing.
    int popup_sys_off(int seconds, int32_t language);

    bool isShown() const;
    void showWindow(bool show);
    // Sleeps 100 ms, then whether a popup is open.
    bool isPopupOpen();
    // Whether the bar has passed 582 px, from its tick count.
    bool progressBarTimeOut();

private:
    void loadDialog();
    MMSWindow *loadChild(const char *file);
    bool loadChildPopupDialog(const char *file);
    void disposeChild();
    void onHide(MMSWindow *window, bool goback);
    void show_progress_bar();

    std::string name_ = "PopupCtrl";
    MMSDialogManager *dialogManager_;
    MMSTheme *theme_;
    MMSPopupWindow *popupWindow_ = nullptr;
    MMSWindow *childWindow_ = nullptr;
    unsigned duration_ = 0;
    std::atomic<bool> popupOpen_{false};
    sigc::connection hideConnection_;

    std::mutex barLock_;
    MMSWindow *barWindow_ = nullptr;
    MMSTimer *barTimer_ = nullptr;
    sigc::connection barConnection_;
    bool barRunning_ = false;
    int barTicks_ = 0;
    int barTotal_ = 0;
    int barShown_ = 0;
};
