// The clock screen: the date and time ticking once a second, and "up" and
// "down" stepping the selected field (year, month, day, hour, minute or
// the time zone).  Every step takes effect at once: a date or time step
// sets the board's clock; a zone step shifts it by the difference of the
// two zones, writes the hardware clock, stores the zone and tells the
// recorder.  "home" stores and closes; there is no "save".
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "base/screen_ctrl.h"
#include "gui/display_menu/clock_steps.h"

class MMSLabelWidget;

class MenuTimeZoneCtrl : public ScreenCtrl {
public:
    MenuTimeZoneCtrl();
    ~MenuTimeZoneCtrl() override;

    void setSysInfo() override;
    void runTimeOutEvent() override;
    void showScreen(bool show) override;
    bool loadingCurrentWindows() override;
    bool unloadCurrentWindows() override;
    void onButtonsPress(MMSWindow *source, int x, int y) override;
    MMSWidget *onButtonsRelease(MMSWindow *source, int x, int y) override;

    // Writes the labels from the board's clock (each second while shown).
    void refreshClock();
    // Takes the zone (the default for one outside the table); a change
    // moves the clock, writes the hardware clock, stores and sends it.
    void setTimeZone(int zone);

    // The zone in force (the one stored).
    int getZone() const;
    MMSWidget *getSelectedField() const { return selectedField; }

protected:
    bool connectButtons() override;
    void onClick(const std::string &widgetName) override;

private:
    static constexpr size_t kFieldCount = 7;

    void step(int direction);
    // Sets the board's clock to the date with the seconds of now; false
    // (the clock unchanged, the labels no longer ticking) when the date
    // does not convert.
    bool setCurrentClock(const ClockDate &date);
    void writeHardwareClock();
    void showDate(const ClockDate &date, const char *afternoon);
    void showZone(int zone);
    void select(MMSWidget *field);
    ClockField selectedIndex() const;

    std::array<MMSWidget *, kFieldCount> fields{};
    std::array<MMSLabelWidget *, kFieldCount> labels{};
    std::array<MMSWidget *, 3> buttons{};  // home, up, down
    std::atomic<MMSWidget *> selectedField{nullptr};

    // Made once, started while the screen is shown.
    std::unique_ptr<MMSTimer> refreshTimer;
    sigc::connection refreshConnection;
    // The labels are written from the refresh timer's thread and the
    // input timer's; closing waits for a write in progress.
    std::mutex labelsMutex;
    bool labelsLive = false;
    ClockDate shown{};

    // A date or time step set the clock since the hardware clock was last
    // written.
    std::atomic<bool> hardwareClockOwed{false};
};
