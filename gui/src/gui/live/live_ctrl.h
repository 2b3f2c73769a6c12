// The live view: the window over the camera picture with its top status
// bar, bottom button bar, large clock view and debug line.  It follows the
// recorder's statuses and the drive and parking modes, runs the display
// time-out stages of the live screen, keeps the parking period's event
// recordings, and hands every longer action to the live request queue.
#pragma once

#include <array>
#include <memory>
#include <atomic>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "base/base_ctrl.h"

class LiveRequestQueue;
class MenuMainCtrl;
class MMSLabelWidget;
class MMSTimer;

class LiveCtrl final : public BaseCtrl {
public:
    LiveCtrl();
    ~LiveCtrl() override;

    void createHandleInputTimer() override {}
    void runHandleInput() override {}
    void startHandleInputTimer() override {}
    void runRecordEvent(const std::string &status, const std::string &value) override;
    void getSysInfo() override;
    void runTimeOutEvent() override;
    bool init() override;
    bool loadDialog() override;
    void showScreen(bool show) override;
    bool unloadCurrentWindows() override { return true; }
    bool loadingCurrentWindows() override;

    // Views.
    void nextView();
    void setClockView() { view = 3; }
    void applyView();
    void setBodyClockView(bool on);
    void setBodyStyle(int style);
    void showBottomBar(bool on);
    void showCvbsButton(bool on);

    // Status bar.
    void refreshStatus();
    void updateStatusBar(bool running);
    void updateClockView();
    // The bar's date and time and its supply voltage, now.
    void refreshBarTexts();
    void updateRecIcons(bool event);
    void updateParkingIcon();
    void updateMicIcon();
    void updateDebugLine();
    void applyLcdOffMode();

    // Recorder modes and words.
    void toDriveMode();
    void toParkingMode();
    void onRecStatus(const std::string &word);

    // Parking events.
    bool getParkingEventFiles();
    void addParkingEvent();
    void clearParkingEvents();

    // Input and timers.
    bool liveWindow_onBeforeHandleInput(MMSWindow *window, MMSInputEvent *event);
    void onStatusTimer();
    void onQueueingLive(int32_t code);

    MMSWindow *getWindow() const { return liveWindow; }
    MenuMainCtrl *getMainMenu() const { return mainMenu.get(); }
    int32_t getView() const { return view; }
    int32_t getRecState() const { return recState; }
    int32_t getBarCountdown() const { return barCountdown; }
    bool statusTimerRunning() const;
    std::vector<time_t> getParkingEvents() const;
    time_t getEventFrom() const { return eventFrom; }
    time_t getEventTo() const { return eventTo; }
    void setParkingStart(time_t start) { parkingStart = start; }
    void setMenuOpen(bool open) { menuOpen = open; }

private:
    enum Button { BTN_REC, BTN_MIC, BTN_PARKING, BTN_SYSTEM, BTN_CVBS, BTN_COUNT };

    bool findWidgets();
    void showLabels(bool on);
    void setMark(MMSWidget *widget, const std::string &image);
    size_t firstHitButton() const;
    bool inHitArea(MMSWidget *widget, int x, int y) const;
    bool pressBottomButtons(int x, int y);
    bool releaseBottomButtons(int x, int y);
    bool isOnBottomButton(int x, int y) const;
    void releaseInput(int x, int y);
    void pushCode(int32_t code);
    // Flips the setting, redraws its icon, hands the new state to the
    // board (when apply is given), shows the notice and saves.
    void toggleSetting(int32_t &field, void (LiveCtrl::*update)(), const char *offImage, const char *onImage,
                       void (*apply)(bool set));
    void onRecBlink();
    void onDriveMode();
    void onParkingMode();
    void onWake();
    void onOpenMenu();
    void onOpenEventFiles();
    void releaseLogo();

    std::atomic<int32_t> view{0};
    std::atomic<int32_t> recState{10};
    std::atomic<int32_t> recIconState{10};
    std::atomic<int32_t> barCountdown{5};
    std::unique_ptr<MenuMainCtrl> mainMenu;
    MMSWindow *liveWindow = nullptr;
    MMSLabelWidget *topDatetime = nullptr;
    MMSWidget *topRec = nullptr;
    MMSWidget *topGps = nullptr;
    MMSLabelWidget *topVolt = nullptr;
    MMSLabelWidget *bodyAmpm = nullptr;
    MMSLabelWidget *bodyTime = nullptr;
    MMSLabelWidget *bodyDate = nullptr;
    MMSLabelWidget *debugLine = nullptr;
    std::array<MMSWidget *, BTN_COUNT> buttons{};
    MMSWidget *liveWidget = nullptr;
    MMSWidget *topWidget = nullptr;
    sigc::connection inputConnection;
    std::unique_ptr<MMSTimer> statusTimer;
    std::atomic<time_t> parkingStart{0};
    mutable std::mutex eventsMutex;
    std::vector<time_t> parkingEvents;
    std::atomic<time_t> eventFrom{0};
    std::atomic<time_t> eventTo{0};
    int32_t parkingGuardSeconds = 120;
    std::atomic<bool> menuOpen{false};
    LiveRequestQueue *liveThread = nullptr;
    sigc::connection queueConnection;
    std::atomic<bool> parkingScreen{false};
    // Held by the queued actions and the status tick, and by the input
    // filter; the destructor waits for them.
    std::mutex actionMutex;
    std::mutex inputMutex;
};
