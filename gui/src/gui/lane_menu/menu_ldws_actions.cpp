// The lane departure menu's actions: each accepted tap, and the calibration
// screen's end, run one at a time on the menu's input timer thread with the
// touch panel off until the action has run.
#include <iterator>

#include "base/mode_port.h"
#include "base/screen_devices.h"
#include "gui/lane_menu/lane_calib_screen.h"
#include "gui/lane_menu/lane_warning_mode.h"
#include "gui/lane_menu/menu_ldws_ctrl.h"
#include "gui/settings/settings_screen.h"
#include "mms/mmstimer.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "popup/msgbox.h"
#include "proto/msgq_ids.h"
#include "sysio/console.h"
#include "system/services/environment.h"
#include "system/services/system_msgq.h"

namespace {

constexpr unsigned kActionDelayMs = 1;
constexpr int kPostChecks = 51;
constexpr unsigned kPostPollMs = 5;
constexpr int kReadyChecks = 301;
constexpr unsigned kReadyPollMs = 50;
constexpr int kLeavingSeconds = 5;
constexpr int kSettingNoticeSeconds = 10;
constexpr int32_t kCalibrationView = 2;
constexpr unsigned kRedrawPauseMs = 5;

SysEnv &settings() { return *Environment::getSysEnv(); }
SysStatus &status() { return *Environment::getSysStatus(); }

}  // namespace

MenuLdwsCtrl::Action MenuLdwsCtrl::actionOf(const MMSWidget *widget) const
{
    const MMSWidget *const inOrder[] = {onOffButton, speedButton, autoButton,
                                        manButton,   saveButton,  homeButton};
    for (size_t i = 0; widget && i < std::size(inOrder); ++i)
        if (widget == inOrder[i])
            return Action(i);
    return None;
}

void MenuLdwsCtrl::startHandleInputTimer() { armInputTimer(); }

bool MenuLdwsCtrl::armInputTimer()
{
    if (!handleInputTimer || handleInputTimer->isRunning()) {
        // The previous action is still on the timer's thread: this one is dropped.
        handleWidget = nullptr;
        menuAction = None;
        busy = false;
        return false;
    }
    screen_touch(false);
    handleInputTimer->start(kActionDelayMs);
    return true;
}

bool MenuLdwsCtrl::postMenuAction(Action action)
{
    for (int check = 0; check < kPostChecks; ++check) {
        bool idle = false;
        if (!(handleInputTimer && handleInputTimer->isRunning()) &&
            busy.compare_exchange_strong(idle, true)) {
            menuAction = action;
            return armInputTimer();
        }
        msleep(kPostPollMs);
    }
    return false;
}

void MenuLdwsCtrl::onCalibDone()
{
    screen_touch(false);
    if (postMenuAction(CalibDone))
        return;
    // Nothing else would switch the panel on again.
    TRACE(name.c_str(), "calibration end not handled, touch panel on again");
    screen_touch(true);
}

void MenuLdwsCtrl::runHandleInput()
{
    MMSWidget *widget = handleWidget.exchange(nullptr);
    const Action action = widget ? actionOf(widget) : Action(menuAction.exchange(None));
    runAction(action);
    redrawWindow();
    menuAction = None;
    busy = false;
    screen_touch(true);
}

void MenuLdwsCtrl::runAction(Action action)
{
    switch (action) {
    case OnOff: applyWarningSwitch(); break;
    case Speed: setButtonsItemImage(speedButton, kSpeedBase); break;
    case Auto: openCalibration(LANE_CALIB_AUTO); break;
    case Manual:
        if (settings().ldwsCalibrated == 1)
            openCalibration(LANE_CALIB_MANUAL);
        break;
    case Save:
        setSysInfo();
        leave();
        break;
    case Home: leave(); break;
    case CalibDone: refreshLdwsButtons(); break;
    case None: break;
    }
}

void MenuLdwsCtrl::applyWarningSwitch()
{
    screen_stop_refresh();
    setButtonsItemImage(onOffButton, kOnOffBase);
    refreshLdwsButtons();
    if (window)
        window->refresh();
    screen_auto_refresh(true);
    SysEnv &env = settings();
    env.ldwsOn = getButtonsConnItemPos("on_off");
    // The stored preset, not an unsaved one the speed button may show.
    env.ldwsMode = ldws_warning_mode(env.ldwsOn, env.ldwsSpeed);
    sendQ(MSGQ_SYSTEM, MSG_UI_LDWS_MODE, env.ldwsMode);
    store_settings(name);
}

void MenuLdwsCtrl::applySaved(const SysEnv &)
{
    SysEnv &env = settings();
    env.ldwsMode = ldws_warning_mode(env.ldwsOn, env.ldwsSpeed);
    sendQ(MSGQ_SYSTEM, MSG_UI_LDWS_MODE, env.ldwsMode);
}

void MenuLdwsCtrl::openCalibration(int mode)
{
    // The manual screen draws over the recording picture at once; the
    // automatic one waits for the recorder itself.
    enterCalibration(mode == LANE_CALIB_MANUAL);
    if (status().exitExpected)
        return;
    if (calib) {
        calib->setCalibMode(mode);
        calibCtrl->showScreen(true);
    } else {
        ERROR_LINE("%s: no lane calibration screen in this build", name.c_str());
    }
    MsgBox::getInstance()->Delete();
}

void MenuLdwsCtrl::enterCalibration(bool wait)
{
    // From now on the recorder's statuses reach this menu, not the live view.
    if (BaseCtrl *live = findCtrlByName("LiveCtrl"))
        live->disableRecordEvent();
    MsgBox::getInstance()->Show("share/images/msgbox/setting_ldws.png", false, MSGBOX_NOTICE,
                                kSettingNoticeSeconds);
    if (status().savedView != kCalibrationView)
        sendQ(MSGQ_SYSTEM, MSG_UI_SET_VIEW, kCalibrationView);
    if (!status().recorderOn)
        mode_request(MODE_START, 0);
    for (int check = 0; wait && check < kReadyChecks && !status().recorderOn; ++check)
        msleep(kReadyPollMs);
    resetDisplayTimeOut();
}

void MenuLdwsCtrl::leave()
{
    if (status().recorderOn == 1) {
        // A calibration had recording started: the menus run with it stopped.
        MsgBox::getInstance()->Loading(kLeavingSeconds);
        if (BaseCtrl *live = findCtrlByName("LiveCtrl"))
            live->enableRecordEvent();
        mode_request(MODE_STOP, 0);
        MsgBox::getInstance()->waitClose();
    }
    showScreen(false);
}

void MenuLdwsCtrl::redrawWindow()
{
    ScreenLock lock(screenMutex);
    if (!window)
        return;
    msleep(kRedrawPauseMs);
    window->refresh();
    msleep(kRedrawPauseMs);
}
