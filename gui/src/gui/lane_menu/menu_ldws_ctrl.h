// The lane departure warning's settings screen, opened by the system
// menu's "ldws" button: the warning on or off (applied at the tap), its
// minimum-speed preset (saved), and the way into the lane calibration
// screen, automatic or manual.  Entering a calibration has recording
// started again and takes the recorder's statuses over from the live view
// for as long as this menu is loaded; leaving by "home" or "save" stops
// recording again, a time-out hands the live view its statuses back.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <sigc++/connection.h>

#include "gui/lane_menu/lane_recorder_watch.h"
#include "gui/settings/settings_screen.h"

class LaneCalibScreen;
class MMSTimer;

extern const SettingsLayout MENU_LDWS_LAYOUT;

class MenuLdwsCtrl : public SettingsScreen {
public:
    // What an accepted tap, or the calibration screen's end, has the menu do.
    enum Action : int32_t { OnOff, Speed, Auto, Manual, Save, Home, CalibDone, None };
    static constexpr const char *kOnOffBase = "share/images/ldws/onoff";
    static constexpr const char *kSpeedBase = "share/images/ldws/speed";

    // With the calibration screen registered for "auto"
    // (lane_calib_screen.h), or the one given (tests).
    MenuLdwsCtrl();
    explicit MenuLdwsCtrl(BaseCtrl *calibration);
    ~MenuLdwsCtrl() override;

    void runHandleInput() override;
    void startHandleInputTimer() override;
    void runRecordEvent(const std::string &status, const std::string &value) override;
    void getSysInfo() override;
    void runTimeOutEvent() override;
    void showScreen(bool show) override;
    bool unloadCurrentWindows() override;
    bool loadingCurrentWindows() override;
    void onButtonsPress(MMSWindow *window, int x, int y) override;

    // The registered calibration screen; null when the build has none.
    BaseCtrl *calibrationScreen() const { return calibCtrl; }
    int32_t lastRecordingId() const { return recorder.lastRecordingId(); }

protected:
    bool connectButtons() override;
    // The warning mode follows the stored switch and preset, and goes to
    // the recorder.
    void applySaved(const SysEnv &before) override;

private:
    Action actionOf(const MMSWidget *widget) const;
    void runAction(Action action);
    // Hands the action to the input timer's thread; false when it was dropped.
    bool postMenuAction(Action action);
    bool armInputTimer();
    void onCalibDone();
    void onCalibClosed();
    void onTinySaving();

    void applyWarningSwitch();
    void openCalibration(int mode);
    void enterCalibration(bool wait);
    void leave();

    void refreshLdwsButtons();
    void setSpeedButtonImages(bool enabled);
    void setModeButtonImages(MMSWidget *widget, const char *base, bool enabled);
    // BASE[_SS]_n.png and _p.png when enabled, BASE[_SS].png in every slot
    // when not; a negative state has no _SS.
    void setLook(MMSWidget *widget, const char *base, int32_t state, bool enabled);
    bool pressable(const MMSWidget *widget) const;
    void redrawWindow();

    std::atomic<int32_t> menuAction{None};
    std::atomic<int32_t> onOffPos{0};
    MMSWidget *onOffButton = nullptr;
    MMSWidget *speedButton = nullptr;
    MMSWidget *autoButton = nullptr;
    MMSWidget *manButton = nullptr;
    MMSWidget *saveButton = nullptr;
    MMSWidget *homeButton = nullptr;
    BaseCtrl *calibCtrl = nullptr;
    LaneCalibScreen *calib = nullptr;
    std::unique_ptr<MMSTimer> tinySaveTimer;
    sigc::connection tinySaveConnection, calibDoneConnection, calibClosedConnection;
    LaneRecorderWatch recorder;
};
