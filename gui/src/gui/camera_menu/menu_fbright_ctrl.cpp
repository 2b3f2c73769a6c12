/*
 * Keeps the front image presets and night vision from working against each other, on the screen
 * and in the sensor. The base screen handles the buttons; after a load or a tap on night vision,
 * updateNightVisionLock redraws the presets, and isButtonLocked answers for each button by the
 * same test. applySaved then programs the sensor from the stored values.
 */
#include "gui/camera_menu/menu_fbright_ctrl.h"

#include "base/camera_port.h"
#include "gui/settings/settings_layouts.h"
#include "gui/settings/sub_screens.h"
#include "mms/mmswidget.h"
#include "system/services/environment.h"

namespace {

constexpr const char *kNightVision = "nv";
constexpr const char *kPresets[] = {"contrast", "nbright", "sharpness"};

// Goes by widget name, so the lock does not depend on button order; a preset renamed in the layout
// must be renamed in kPresets too.
bool is_preset(const std::string &widget)
{
    for (const char *preset : kPresets)
        if (widget == preset)
            return true;
    return false;
}

}  // namespace

const SettingsLayout MENU_FBRIGHT_LAYOUT{
    "MenuFbrightCtrl",
    "share/script/fcamera.xml",
    "share/images/fcamera",
    {{"contrast", 3, &SysEnv::frontContrast, "share/images/fcamera/brt"},
     {"nbright", 3, &SysEnv::frontNightBright, "share/images/fcamera/nbrt"},
     {"sharpness", 3, &SysEnv::frontSharpness, "share/images/fcamera/sharp"},
     {kNightVision, 2, &SysEnv::frontNightVision, "share/images/fcamera/nv"}},
    {},
    false};
DASHUI_SETTINGS_LAYOUT(MENU_FBRIGHT_LAYOUT);

MenuFbrightCtrl::MenuFbrightCtrl() : SettingsScreen(MENU_FBRIGHT_LAYOUT) {}

// Reads the button, not the stored setting, so the lock follows a tap before anything is saved.
bool MenuFbrightCtrl::nightVisionOn() const { return getButtonsConnItemPos(kNightVision) != 0; }

bool MenuFbrightCtrl::isButtonLocked(size_t index) const
{
    const MMSWidget *widget = buttonConns[index]->widget;
    return widget && nightVisionOn() && is_preset(widget->getName());
}

void MenuFbrightCtrl::updateNightVisionLock()
{
    const bool locked = nightVisionOn();
    for (size_t i = 0; i < buttonConns.size(); ++i) {
        if (!buttonConns[i]->widget || !is_preset(buttonConns[i]->widget->getName()))
            continue;
        if (locked)
            setButtonsDisableImage(i, true);
        else
            setButtonsConnItemImage(i, -1, true);
    }
}

void MenuFbrightCtrl::getSysInfo()
{
    // The base call comes first because the lock is worked out from the night vision button's
    // position.
    SettingsScreen::getSysInfo();
    updateNightVisionLock();
}

void MenuFbrightCtrl::onClick(const std::string &widgetName)
{
    SettingsScreen::onClick(widgetName);
    if (widgetName == kNightVision)
        updateNightVisionLock();
}

void MenuFbrightCtrl::applySaved(const SysEnv &before)
{
    const SysEnv &env = *Environment::getSysEnv();
    // Off to on sets the sensor up again and enters night mode; on to off sets it up again and
    // then writes the presets below. With night vision on before and after, nothing is sent.
    if (env.frontNightVision != before.frontNightVision) {
        camera_init_front();
        if (env.frontNightVision)
            camera_front_night_mode();
    }
    // In night vision the sensor takes no presets; they are written when it ends.
    if (!env.frontNightVision)
        camera_front_image(env.frontNightBright, env.frontContrast, env.frontSharpness);
}

DASHUI_SUB_SCREEN("MenuCamCtrl", "f_brightness", []() -> BaseCtrl * { return new MenuFbrightCtrl(); });
