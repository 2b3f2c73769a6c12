/*
 * Calibrates the touch panel with a small state machine driven by presses on a surface window,
 * while a second window, the bar, shows between passes. Opening remembers the framework's
 * transform and switches it off; presses then collect raw points, fit a transform on three targets
 * and check it on three others. A pass that holds is applied and stored at once, and closing puts
 * back whatever kept holds by then. Presses arrive on the input thread, so calibMutex guards the
 * state they share with closing.
 */
#include "gui/touch_calib/menu_cal_ctrl.h"

#include "base/screen_devices.h"
#include "gui/settings/settings_screen.h"
#include "gui/settings/sub_screens.h"
#include "mms/mmsinput.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "mms/mmswindowmanager.h"
#include "popup/msgbox.h"
#include "sysio/console.h"
#include "system/services/environment.h"
#include "utils/touch_coefficients.h"

namespace {

constexpr const char *kSurfaceDialog = "share/script/touch.xml";
constexpr const char *kBarDialog = "share/script/touch_bottom.xml";
constexpr const char *kImageFolder = "share/images/touch";
constexpr const char *kStartImage = "share/images/touch/start.png";
constexpr const char *kVerifyImage = "share/images/touch/verify.png";
constexpr const char *kCompleteImage = "share/images/touch/complete.png";
constexpr const char *kRetryImage = "share/images/touch/retry.png";
// Presses of one pass: the first shows the first target, three on the
// fit targets, three on the check targets.
constexpr int kLastStep = 8;

// Target widgets by pass, in the order they are shown.
constexpr const char *kTargetNames[2][3] = {{"point10", "point01", "point21"},
                                            {"point00", "point11", "point20"}};

MMSInputManager *input_manager()
{
    IMMSWindowManager *windows = getWindowManager();
    return windows ? windows->getInputManager() : nullptr;
}

}  // namespace

MenuCalCtrl::MenuCalCtrl() : ScreenCtrl("MenuCalCtrl", kBarDialog)
{
    setScreenImages(kImageFolder,
                    {"complete.png", "point.png", "retry.png", "start.png", "verify.png", "guide.png"});
    disableTimeOutEvent();
    addToEventCtrlList();
}

MenuCalCtrl::~MenuCalCtrl()
{
    touchConnection.disconnect();
    delete touchWindow;
}

MenuCalCtrl::Transform MenuCalCtrl::currentTransform()
{
    // Without an input manager this stays the default: switched off, with all coefficients zero.
    Transform t;
    if (MMSInputManager *input = input_manager()) {
        t.on = input->getTouchCalibration();
        input->getTouchCalibrationCoefficients(t.c[0], t.c[1], t.c[2], t.c[3], t.c[4], t.c[5]);
    }
    return t;
}

void MenuCalCtrl::applyTransform(const Transform &t)
{
    MMSInputManager *input = input_manager();
    if (!input)
        return;
    // Coefficients and switch are set by two separate calls. With the panel off no touch arrives
    // between them, and setting the switch last means it never turns on over the old coefficients.
    screen_touch(false);
    input->setTouchCalibrationCoefficients(t.c[0], t.c[1], t.c[2], t.c[3], t.c[4], t.c[5]);
    input->setTouchCalibration(t.on);
    screen_touch(true);
}

bool MenuCalCtrl::loadDialog()
{
    // The surface has to exist before init(), which reads its geometry and looks up its widgets
    // without a null check; a failed load therefore ends the opening here.
    touchWindow = loadChildWindow(kSurfaceDialog);
    return touchWindow && ScreenCtrl::loadDialog();
}

bool MenuCalCtrl::init()
{
    const MMSFBRectangle g = touchWindow->getGeometry();
    const int w = g.w, h = g.h;
    // The fit maps presses onto these spots, so the target widgets must be drawn there. On an
    // 800x480 surface the fit targets are (100,240), (700,60) and (700,420), the check targets
    // (100,60), (700,240) and (100,420).
    targets[FIT] = {{{w / 8, h / 2}, {7 * w / 8, h / 8}, {7 * w / 8, 7 * h / 8}}};
    targets[CHECK] = {{{w / 8, h / 8}, {7 * w / 8, h / 2}, {w / 8, 7 * h / 8}}};
    touchConnection = touchWindow->onBeforeHandleInput.connect(
        sigc::mem_fun(*this, &MenuCalCtrl::touchWindow_onBeforeHandleInput));
    for (int pass = FIT; pass <= CHECK; ++pass)
        for (size_t i = 0; i < 3; ++i)
            if (!(targetWidgets[pass][i] = touchWindow->findWidget(kTargetNames[pass][i]))) {
                TRACE(name.c_str(), "Not Exist Current Widget: %s", kTargetNames[pass][i]);
                return false;
            }
    if (!(guideWidget = touchWindow->findWidget("touch"))) {
        TRACE(name.c_str(), "Not Exist Current Widget: touch");
        return false;
    }
    hideTargets(FIT);
    hideTargets(CHECK);
    std::lock_guard<std::mutex> lock(calibMutex);
    closing = false;
    coefficients = {};
    calibStep = 0;
    return ScreenCtrl::init();
}

bool MenuCalCtrl::connectButtons() { return setButtonsConn(window, "save", 1); }

void MenuCalCtrl::onClick(const std::string &widgetName)
{
    // Nothing is stored here: endPass() has already saved a pass that succeeded, so the button
    // only closes the screen.
    if (widgetName == "save")
        showScreen(false);
}

bool MenuCalCtrl::loadingCurrentWindows()
{
    if (touchWindow) {
        TRACE(name.c_str(), "**************");
        return false;
    }
    // Taken before anything is loaded, so that unloadCurrentWindows() can put the transform back
    // even when the opening fails halfway.
    kept = currentTransform();
    transformTaken = true;
    passed = false;
    const bool ok = ScreenCtrl::loadingCurrentWindows();
    applyTransform({false, kept.c});
    return ok;
}

void MenuCalCtrl::showScreen(bool show)
{
    if (!show) {
        ScreenCtrl::showScreen(false);
        return;
    }
    ScreenLock lock(screenMutex);
    if (touchWindow) {
        loadingCurrentWindows();  // says it is open already
        return;
    }
    // A surface without its targets or bar is not shown at all: the
    // display menu stays.
    if (!loadingCurrentWindows() || !window) {
        unloadCurrentWindows();
        return;
    }
    pushWindows(touchWindow, window);
}

void MenuCalCtrl::unloadTouchWindow()
{
    if (!touchWindow)
        return;
    if (touchWindow->isShown()) {
        touchWindow->hide(false, false);
        touchWindow->waitUntilHidden();
    }
    touchConnection.disconnect();
    // A null touchWindow is how showScreen() and loadingCurrentWindows() know the screen is
    // closed. The guide and target pointers were looked up in the deleted window, so they are
    // cleared with it.
    delete touchWindow;
    touchWindow = nullptr;
    guideWidget = nullptr;
    targetWidgets = {};
}

bool MenuCalCtrl::unloadCurrentWindows()
{
    {
        // A press being handled ends first; later ones are dropped.
        std::lock_guard<std::mutex> lock(calibMutex);
        closing = true;
    }
    // calibMutex is free again by now: a handler waiting for it can enter, see closing and return,
    // instead of holding up the windows' removal.
    unloadTouchWindow();
    ScreenCtrl::unloadCurrentWindows();
    // Puts the transform back once per opening; a repeated call, or one without an opening, leaves
    // the framework's transform alone.
    if (transformTaken) {
        applyTransform(kept);
        transformTaken = false;
    }
    return true;
}

bool MenuCalCtrl::touchWindow_onBeforeHandleInput(MMSWindow *, MMSInputEvent *event)
{
    std::lock_guard<std::mutex> lock(calibMutex);
    // Swallowed before any window or widget is touched, since closing may be deleting them.
    if (closing)
        return true;
    if (event->type == MMSINPUTEVENTTYPE_BUTTONPRESS)
        onSurfacePress(event->posx, event->posy);
    else if (event->type == MMSINPUTEVENTTYPE_BUTTONRELEASE)
        resetDisplayTimeOut();
    return true;
}

void MenuCalCtrl::onSurfacePress(int x, int y)
{
    // While the bar is up, a press only takes it away and shows the start guide; it is not counted
    // as a step. The next press begins the pass. endPass() shows the bar again, so each further
    // pass starts through here too.
    if (window->isShown()) {
        window->hide(false, false);
        window->waitUntilHidden();
        setGuide(kStartImage);
        // After a passing calibration the transform is on; the new pass
        // must see raw points again, or it would fit the calibrated ones.
        const Transform now = currentTransform();
        if (now.on)
            applyTransform({false, now.c});
        return;
    }
    if (calibStep >= kLastStep)
        return;
    lastPress = {x, y};
    nextCalibStep();
    // Step 4 waits for no press of its own: the press on the third fit target computes the fit,
    // and step 5 follows at once to show the first check target. Eight steps thus take seven
    // presses.
    if (calibStep == 4)
        nextCalibStep();
}

// A press belongs to the target the step before it showed, so a step first stores lastPress and
// then shows the next target. Step 3, for example, stores rawPoints[1] and shows fit target 2.
void MenuCalCtrl::nextCalibStep()
{
    ++calibStep;
    switch (calibStep) {
    case 1: showTarget(FIT, 0); break;
    case 2:
    case 3:
        rawPoints[size_t(calibStep - 2)] = lastPress;
        showTarget(FIT, size_t(calibStep - 1));
        break;
    case 4:
        rawPoints[2] = lastPress;
        computeCoefficients();
        hideTargets(FIT);
        setGuide(kVerifyImage);
        break;
    case 5: showTarget(CHECK, 0); break;
    case 6:
    case 7:
        // The check points overwrite the fit points in the same array. That works only because
        // step 4 has already turned those into coefficients.
        rawPoints[size_t(calibStep - 6)] = lastPress;
        showTarget(CHECK, size_t(calibStep - 5));
        break;
    case 8:
        rawPoints[2] = lastPress;
        hideTargets(CHECK);
        endPass();
        break;
    default: break;
    }
}

void MenuCalCtrl::computeCoefficients()
{
    switch (touch_fit(rawPoints, targets[FIT], coefficients)) {
    case TouchFit::Fitted: break;
    case TouchFit::OnOneLine: ERROR_LINE("Error D==0"); break;
    case TouchFit::NoSolution:
        ERROR_LINE("touch calibration: the fit points give no finite transform");
        break;
    }
}

void MenuCalCtrl::endPass()
{
    // The next pass starts from the first fit target again, whether this one succeeded or not.
    calibStep = 0;
    bool good = touch_verify(coefficients, rawPoints, targets[CHECK]);
    if (good && !touch_coefficients_usable(coefficients)) {
        ERROR_LINE(
            "touch calibration: the fit moves the screen's corners too far, the start-up would refuse it");
        good = false;
    }
    if (good) {
        setGuide(kCompleteImage);
        // From here on closing leaves the new calibration in force instead of the one found on
        // opening, and a later failed pass returns to it as well.
        kept = {true, coefficients};
        passed = true;
        applyTransform(kept);
        setSysInfo();
    } else {
        setGuide(kRetryImage);
        // Back on after an earlier passing calibration of this opening.
        if (passed)
            applyTransform(kept);
    }
    window->show();
    window->waitUntilShown();
}

void MenuCalCtrl::showTarget(Pass pass, size_t index)
{
    for (size_t i = 0; i < 3; ++i)
        if (i != index)
            targetWidgets[pass][i]->setVisible(false, true);
    targetWidgets[pass][index]->setVisible(true, true);
}

void MenuCalCtrl::hideTargets(Pass pass)
{
    for (MMSWidget *target : targetWidgets[pass])
        target->setVisible(false, true);
}

void MenuCalCtrl::setGuide(const char *image) { guideWidget->setBgImageName(image); }

void MenuCalCtrl::setSysInfo()
{
    SysEnv &env = *Environment::getSysEnv();
    // Set before store_settings() writes sysenv.cfg, or the file would miss the flag. The
    // coefficients themselves are put into TinyStorage only.
    env.touchCalibrated = 1;
    TinyStorage &tiny = *Environment::getTinyStorage();
    tiny.touchCoefficients = coefficients;
    tiny.touchCalibrated = 1;
    const TouchCoefficients &c = coefficients;
    TRACE(name.c_str(), "aX: [%f]\n bX: [%f]\n dX: [%f]\n aY: [%f]\n bY: [%f]\n dY: [%f]\n ", c[0], c[1],
          c[2], c[3], c[4], c[5]);
    store_settings(name);
    Environment::getInstance()->sysEnvToTiny();
    show_save_notice();
}

DASHUI_SUB_SCREEN("MenuDisplayCtrl", "touch", []() -> BaseCtrl * { return new MenuCalCtrl(); });
