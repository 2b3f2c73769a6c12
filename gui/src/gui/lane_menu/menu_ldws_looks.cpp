// The lane departure menu's button looks: while the warning is off the
// speed, automatic and manual buttons show their disabled images and take
// no press; manual also waits for a first calibration.
#include <cstdio>

#include "gui/lane_menu/menu_ldws_ctrl.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "sysio/console.h"
#include "system/services/environment.h"

namespace {

// The limit counts the terminating null, so the longest name accepted has 127 characters.
constexpr size_t kImageNameSize = 128;

const char *const kAutoBase = "share/images/ldws/auto";
const char *const kManualBase = "share/images/ldws/manual";

// A stored value other than 1 counts as not calibrated.
bool calibrated() { return Environment::getSysEnv()->ldwsCalibrated == 1; }

}  // namespace

bool MenuLdwsCtrl::connectButtons()
{
    const bool all = SettingsScreen::connectButtons();
    struct Member {
        MMSWidget *MenuLdwsCtrl::*widget;
        const char *name;
    };
    static constexpr Member kMembers[] = {
        {&MenuLdwsCtrl::onOffButton, "on_off"}, {&MenuLdwsCtrl::speedButton, "speed"},
        {&MenuLdwsCtrl::autoButton, "auto"},    {&MenuLdwsCtrl::manButton, "man"},
        {&MenuLdwsCtrl::saveButton, "save"},    {&MenuLdwsCtrl::homeButton, "home"},
    };
    // A null result is stored as it is; setLook() and onButtonsPress() test for it.
    for (const Member &member : kMembers)
        this->*member.widget = window->findWidget(member.name);
    return all;
}

void MenuLdwsCtrl::getSysInfo()
{
    const SysEnv &env = *Environment::getSysEnv();
    // A stored value outside a button's states shows state 0.
    setButtonsConnItemPos("on_off", env.ldwsOn);
    // Both positions are set before refreshLdwsButtons(), which reads them back to choose the
    // images.
    setButtonsConnItemPos("speed", env.ldwsSpeed);
    setButtonsImage(onOffButton, getButtonsConnItemPos("on_off"), kOnOffBase);
    refreshLdwsButtons();
}

void MenuLdwsCtrl::refreshLdwsButtons()
{
    // pressable() reads this copy, so a changed switch affects which buttons take a press once
    // this has run.
    onOffPos = getButtonsConnItemPos("on_off");
    const bool on = onOffPos != 0;
    setModeButtonImages(manButton, kManualBase, on && calibrated());
    setModeButtonImages(autoButton, kAutoBase, on);
    setSpeedButtonImages(on);
}

void MenuLdwsCtrl::setSpeedButtonImages(bool enabled)
{
    if (speedButton)
        setLook(speedButton, kSpeedBase, getButtonsConnItemPos(speedButton->getName()), enabled);
}

void MenuLdwsCtrl::setModeButtonImages(MMSWidget *widget, const char *base, bool enabled)
{
    // State -1 leaves the number out: the automatic button gets auto_n.png and auto_p.png when
    // enabled, auto.png for both when not.
    setLook(widget, base, -1, enabled);
}

void MenuLdwsCtrl::setLook(MMSWidget *widget, const char *base, int32_t state, bool enabled)
{
    if (!widget)
        return;
    char number[16] = "";
    // State 2 of the speed button becomes "_02", giving speed_02_n.png and speed_02_p.png when
    // enabled and speed_02.png when disabled.
    if (state >= 0)
        snprintf(number, sizeof number, "_%02d", int(state));
    const std::string stem = std::string(base) + number;
    const std::string normal = stem + (enabled ? "_n.png" : ".png");
    // Has the same length as the normal name in either case, so checking this one for size covers
    // both.
    const std::string pressed = stem + (enabled ? "_p.png" : ".png");
    // The theme's names fit its 128-byte buffers.
    if (pressed.size() >= kImageNameSize) {
        ERROR_LINE("image name too long: %s", pressed.c_str());
        return;
    }
    applyImages(widget, normal, pressed, true);
}

bool MenuLdwsCtrl::pressable(const MMSWidget *widget) const
{
    // Manual needs a stored calibration even with the warning on. The switch, save and home stay
    // pressable with it off, or the menu could be neither switched on nor left.
    if (widget == manButton && !calibrated())
        return false;
    return onOffPos != 0 || (widget != speedButton && widget != autoButton && widget != manButton);
}

void MenuLdwsCtrl::onButtonsPress(MMSWindow *, int x, int y)
{
    // While an action is pending or running, the buttons' pressed looks stay as they are.
    if (busy)
        return;
    // Every button of the screen is always shown: no visibility test.
    for (MMSWidget *widget : {onOffButton, speedButton, autoButton, manButton, saveButton, homeButton})
        if (widget && pressable(widget))
            widget->setPressed(widget->getGeometry().contains(x, y), true);
}
