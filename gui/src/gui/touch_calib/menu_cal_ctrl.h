// The touch calibration screen, opened from the display menu.  The user
// touches three targets; the fit through their raw points is checked on
// three more, and a calibration that passes is switched on at once and
// stored for the next start.  While a pass runs the framework's transform
// is off, so the surface gets the panel's raw points.  Leaving the screen
// puts the transform as it was when the screen opened, or as the last
// passing calibration of this opening left it.
#pragma once

#include <array>
#include <mutex>

#include "base/screen_ctrl.h"
#include "gui/touch_calib/touch_solve.h"

class MMSWidget;
class MMSWindow;
struct MMSInputEvent;

class MenuCalCtrl : public ScreenCtrl {
public:
    MenuCalCtrl();
    ~MenuCalCtrl() override;

    bool init() override;
    bool loadDialog() override;
    void showScreen(bool show) override;
    bool unloadCurrentWindows() override;
    bool loadingCurrentWindows() override;
    // Stores the passing calibration (SysEnv, TinyStorage) with the notice.
    void setSysInfo() override;

    // The surface's input, on the framework's input thread: every event
    // is consumed; presses drive the calibration.
    bool touchWindow_onBeforeHandleInput(MMSWindow *window, MMSInputEvent *event);

    MMSWindow *getTouchWindow() const { return touchWindow; }
    MMSWindow *getBottomWindow() const { return window; }

protected:
    bool connectButtons() override;
    void onClick(const std::string &widgetName) override;

private:
    // The framework's transform: its switch and coefficients.
    struct Transform {
        bool on = false;
        TouchCoefficients c{};
    };
    static Transform currentTransform();
    // Sets the transform with the touch panel switched off meanwhile.
    static void applyTransform(const Transform &t);

    enum Pass { FIT, CHECK };
    void onSurfacePress(int x, int y);
    void nextCalibStep();
    void computeCoefficients();
    void showTarget(Pass pass, size_t index);
    void hideTargets(Pass pass);
    void endPass();
    void setGuide(const char *image);
    void unloadTouchWindow();

    MMSWindow *touchWindow = nullptr;
    MMSWidget *guideWidget = nullptr;
    std::array<std::array<MMSWidget *, 3>, 2> targetWidgets{};  // by Pass
    sigc::connection touchConnection;

    // The calibration's state: taken by the surface's input and by closing.
    std::mutex calibMutex;
    bool closing = false;
    TouchPoints rawPoints{};
    TouchPoint lastPress{};
    std::array<TouchPoints, 2> targets{};  // by Pass
    int calibStep = 0;
    TouchCoefficients coefficients{};
    // What closing leaves in force; taken when the screen opens.
    bool transformTaken = false;
    Transform kept;
    bool passed = false;  // a pass of this opening succeeded
};
