// The lane calibration screen over the live picture: the vanishing line,
// the bonnet line and the two tyre marks as small windows over the video,
// a title bar, the arrows and a selection bar.  Automatic: the recorder's
// calibration runs, the marks follow the lanes it finds and its calibrated
// points are stored when it completes.  Manual: one item at a time is
// chosen and moved, and leaving stores what changed.  The lane departure
// menu chooses the mode, opens the screen and follows its two signals.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/base_ctrl.h"
#include "gui/lane_calib/lane_geometry.h"
#include "gui/lane_menu/lane_calib_screen.h"

class CalibLdwsCtrl : public BaseCtrl, public LaneCalibScreen {
public:
    enum Action : int32_t {
        Home = 0,
        Back = 1,
        EditBonnet = 2,
        EditVanish = 3,
        EditTyres = 4,
        EditLeftTyre = 5,
        EditRightTyre = 6,
        ArrowLeft = 7,
        ArrowRight = 8,
        ArrowUp = 9,
        ArrowDown = 10,
        ToggleTyreMode = 11,
        LaneComplete = 13,
        LanesDetected = 14,
        None = 15,
    };
    CalibLdwsCtrl();
    ~CalibLdwsCtrl() override;

    void createHandleInputTimer() override;
    void runHandleInput() override;
    void startHandleInputTimer() override;
    // Recorder statuses are taken while loaded and ignored.
    void runRecordEvent(const std::string &, const std::string &) override {}
    void getSysInfo() override;
    void pushWindows(MMSWindow *w1, MMSWindow *w2 = nullptr, MMSWindow *w3 = nullptr, MMSWindow *w4 = nullptr,
                     MMSWindow *w5 = nullptr, bool show1 = true, bool show2 = true, bool show3 = true,
                     bool show4 = true, bool show5 = true) override;
    void popWindows(bool erase) override;
    void runTimeOutEvent() override;
    bool init() override;
    bool loadDialog() override;
    void showScreen(bool show) override;
    bool unloadCurrentWindows() override;
    bool loadingCurrentWindows() override;
    void onButtonsPress(MMSWindow *window, int x, int y) override;

    void setCalibMode(int mode) override { calibMode = mode; }
    // Stored with its notice since the screen was last loaded.
    bool isCalibSaved() const override { return calibSaved; }
    bool isAutoRunning() const { return autoRunning; }
    lane_calib::CalibGeometry geometry() const;

    // The loaded windows, null while closed (tests).
    MMSWindow *getTopWindow() const { return topWindow; }
    MMSWindow *getBodyWindow() const { return bodyWindow; }
    MMSWindow *getBottomWindow() const { return bottomWindow; }
    MMSWindow *getVanishWindow() const { return vanishWindow; }
    MMSWindow *getBonnetWindow() const { return bonnetWindow; }
    MMSWindow *getLeftTyreWindow() const { return ltireWindow; }
    MMSWindow *getRightTyreWindow() const { return rtireWindow; }

protected:
    // The action taken by the input timer's thread, None when idle.
    int32_t currentAction() const { return calibAction; }

private:
    // Input (input thread).
    bool onWindowInput(MMSWindow *window, MMSInputEvent *event);
    void pressTopButtons(int x, int y);
    MMSWidget *releaseTopButtons(int x, int y);
    Action actionOf(const MMSWidget *widget) const;
    // Hands an action to the input timer's thread; false when dropped.
    bool postCalibAction(Action action);
    // Starts the input timer; false (the action dropped) while it still runs.
    bool armInputTimer();
    void endAction();

    // Actions (input timer's thread).
    void runAction(Action action);
    void goHome();
    void goBack();
    void startFirstAutomaticRun();
    void backToSelectBar();
    void leave();
    void editItem(Action action);
    void completeAutomaticRun();
    void returnToLive();

    // Windows.
    void deleteWindows();
    void showSelectBar(bool show);
    void showArrowButtons(bool left, bool right, bool up, bool down, bool function);
    void setTitleImage(const char *file);
    void setButtonLook(MMSWidget *widget, const char *normal, const char *pressed);
    void setTyreModeLooks(lane_calib::TyreMode mode);
    lane_calib::TyreMode tyreMode() const;
    void setTyreImage(MMSWindow *mark, int32_t offset);
    void releaseScreenImages();

    // Geometry on the windows.
    void showLines(bool vanish, bool bonnet, bool show);
    void showTireMarks(bool left, bool right, bool show);
    void placeTireMarks();
    void moveLines(bool vanish, bool bonnet, bool up, bool step);
    void moveTireMarks(bool left, bool right, bool towardLeft, bool offsetStep);
    void startAutoCalibration();
    void onLanePollTimer();
    void setSysInfoT(bool showSave);
    void stopPolling();
    void waitRecorderReady();
    void showOnScreen();
    // The colour key, and the GUI layer blended (1) over the video or not (0).
    void sendVideoKey(int blend);

    std::atomic<bool> autoRunning{false};
    std::mutex pollMutex;
    std::atomic<bool> calibSaved{false};
    std::atomic<int32_t> calibMode{LANE_CALIB_MANUAL};
    std::atomic<int32_t> calibAction{None};
    std::atomic<bool> clickBusy{false};
    // Loaded and not closing: a dropped completion is posted again until then.
    std::atomic<bool> loaded{false};
    sigc::connection pollConnection;
    std::unique_ptr<MMSTimer> pollTimer;
    MMSWidget *leftButton = nullptr, *rightButton = nullptr, *upButton = nullptr, *downButton = nullptr;
    MMSWidget *functionButton = nullptr;
    MMSWidget *homeButton = nullptr, *backButton = nullptr;
    MMSWidget *bonnetButton = nullptr, *vanishButton = nullptr, *tireButton = nullptr;
    MMSWidget *ltireButton = nullptr, *rtireButton = nullptr;
    MMSWindow *topWindow = nullptr;
    sigc::connection bodyConnection;
    MMSWindow *bodyWindow = nullptr;
    sigc::connection bottomConnection;
    MMSWindow *bottomWindow = nullptr;
    MMSWindow *vanishWindow = nullptr;
    MMSWindow *bonnetWindow = nullptr;
    MMSWindow *ltireWindow = nullptr;
    MMSWindow *rtireWindow = nullptr;
    // The poll thread writes the marks' x, the input timer's thread the rest.
    mutable std::mutex geometryMutex;
    lane_calib::CalibGeometry geom;
};
