/*
 * Runs the information screen and its factory reset. Loading the dialog looks up and stores the
 * widgets, and init then fills them from info_contents, so the fill can use the stored pointers
 * without checking them. A click on "factory" goes through the same refresh method, which asks
 * first and either resets or fills the widgets again.
 */
#include "gui/info_menu/menu_info_ctrl.h"

#include "base/card_format_port.h"
#include "gui/menu/menu_screens.h"
#include "gui/settings/settings_confirm.h"
#include "mms/mmslabelwidget.h"
#include "mms/mmswindow.h"
#include "mms/mmstools.h"
#include "popup/msgbox.h"
#include "system/services/environment.h"
#include "sysio/console.h"

namespace {

constexpr unsigned kBootHistorySettleMs = 1000;

SysStatus &status() { return *Environment::getSysStatus(); }

}  // namespace

MenuInfoCtrl::MenuInfoCtrl() : ScreenCtrl("MenuInfoCtrl", "share/script/info.xml")
{
    openedFromMainMenu = true;
    setScreenImages("share/images/info",
                    {"freset_n.png", "freset_p.png", "led_status_00.png", "led_status_01.png",
                     "led_status_02.png", "title.png", "set_inf.png"});
    disableTimeOutEvent();
    addToEventCtrlList();
}

bool MenuInfoCtrl::findWidgets()
{
    // All or nothing: the first missing widget clears the whole array, so no pointers stay behind
    // into a window that loadDialog is about to delete.
    for (size_t i = 0; i < INFO_WIDGETS; ++i) {
        MMSWidget *widget = window->findWidget(INFO_WIDGET_NAMES[i]);
        // Every widget but the LED's shows text.
        if (i != INFO_LED && !dynamic_cast<MMSLabelWidget *>(widget))
            widget = nullptr;
        widgets[i] = widget;
        if (!widget) {
            ERROR_LINE("%s: %s has no label \"%s\"", name.c_str(), dialogFile.c_str(), INFO_WIDGET_NAMES[i]);
            widgets.fill(nullptr);
            return false;
        }
    }
    return true;
}

bool MenuInfoCtrl::loadDialog()
{
    if (!ScreenCtrl::loadDialog())
        return false;
    if (findWidgets())
        return true;
    // The base class has already loaded the window here; it is deleted and nulled so that a
    // refused dialog does not look loaded.
    delete window;
    window = nullptr;
    return false;
}

bool MenuInfoCtrl::connectButtons()
{
    ConnectButton(window, "save", "", 1);
    ConnectButton(window, "factory", "", 1);
    return true;
}

bool MenuInfoCtrl::init()
{
    bool ok = ScreenCtrl::init();
    // Needs a successful loadDialog before it, since the fill dereferences each stored widget.
    refreshInfo(true);
    return ok;
}

void MenuInfoCtrl::refreshInfo(bool noQuestion)
{
    // The question is put only when noQuestion is false; a declined one falls through to the fill.
    if (!noQuestion && settings_confirmed(&MsgBox::FactorySet)) {
        factoryReset();
        return;
    }
    status().menuBusy = 1;
    const std::array<std::string, INFO_WIDGETS> contents = info_contents(*Environment::getSysEnv());
    for (size_t i = 0; i < INFO_WIDGETS; ++i) {
        // The LED entry is an image path, so it becomes a background; findWidgets has checked that
        // the others are labels, which makes the static_cast valid.
        if (i == INFO_LED)
            widgets[i]->setBgImageName(contents[i]);
        else
            static_cast<MMSLabelWidget *>(widgets[i])->setText(contents[i], true);
    }
    status().menuBusy = 0;
}

void MenuInfoCtrl::factoryReset()
{
    Environment *env = Environment::getInstance();
    // Cleared only once the person has confirmed the reset.
    if (status().debugMode == 1) {
        *Environment::getBootStorage() = BootStorage{};
        INFO("Key Success And Reset Saved BootStorage");
        env->saveBootStorage();
        msleep(kBootHistorySettleMs);
    }
    // A copy, so the file written below and the split passed to the format come from the same
    // values.
    const SysEnv defaults = *Environment::getDefaultSysEnv();
    // Written before the format puts the settings folder aside, so the
    // folder put back on the card holds the defaults.
    if (!env->writeSysEnv(SYSENV_PATH, defaults))
        ERROR_LINE("%s: the defaults are not saved to %s", name.c_str(), SYSENV_PATH);
    // Reached even when the write above failed: that is only logged, and the reset and the format
    // still go ahead.
    env->restoreDefaultSysEnv();
    card_format(defaults.cardSplit, CardFormatVariant::Factory);
}

void MenuInfoCtrl::onClick(const std::string &widgetName)
{
    // "save" only closes the screen; nothing is stored here.
    if (widgetName == "save")
        showScreen(false);
    else if (widgetName == "factory")
        refreshInfo(false);
}

DASHUI_MENU_SCREEN(MenuScreen::Info, {[]() -> BaseCtrl * { return new MenuInfoCtrl(); }});
