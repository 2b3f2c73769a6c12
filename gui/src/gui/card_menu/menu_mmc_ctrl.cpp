/*
 * Leads two buttons to the card format, each through its own question. "save" stores a changed
 * preset first, "mmc_format" uses the one already stored, and both meet in card_format; a refusal
 * goes through declined. Other widgets are left to the base screen.
 */
#include "gui/card_menu/menu_mmc_ctrl.h"

#include "base/card_format_port.h"
#include "gui/menu/menu_screens.h"
#include "gui/settings/settings_confirm.h"
#include "gui/settings/settings_layouts.h"
#include "popup/msgbox.h"
#include "sysio/console.h"
#include "system/services/environment.h"

const SettingsLayout MENU_MMC_LAYOUT{
    "MenuMmcCtrl",
    "share/script/mmc.xml",
    "share/images/mmc",
    {{"mmc_ratio", 5, &SysEnv::cardSplit, "share/images/mmc/malloc"}, {"mmc_format"}},
    {"format_n.png", "format_p.png"},
    true};
DASHUI_SETTINGS_LAYOUT(MENU_MMC_LAYOUT);

void MenuMmcCtrl::setSysInfo()
{
    SysEnv &env = *Environment::getSysEnv();
    const int32_t preset = getButtonsConnItemPos("mmc_ratio");
    if (preset == env.cardSplit) {
        showScreen(false);
        return;
    }
    // Asked before env is touched, so a refusal has nothing to undo in the settings.
    if (!settings_confirmed(&MsgBox::MmcRatio)) {
        declined();
        return;
    }
    // This changes the shared settings in memory, so even after a failed write a later formatCard
    // uses the new preset.
    env.cardSplit = preset;
    // The format goes on: the person asked for it; the card keeps the
    // preset in the NAND record either way.
    if (!Environment::getInstance()->writeSysEnv(SYSENV_PATH, env))
        ERROR_LINE("%s: the preset is not saved to %s", name.c_str(), SYSENV_PATH);
    card_format(preset, CardFormatVariant::Menu);
}

void MenuMmcCtrl::formatCard()
{
    if (!settings_confirmed(&MsgBox::MmcData)) {
        MsgBox::getInstance()->Delete();
        declined();
        return;
    }
    card_format(Environment::getSysEnv()->cardSplit, CardFormatVariant::Menu);
}

void MenuMmcCtrl::declined()
{
    // Reloading the buttons drops a preset that was chosen but refused; menuBusy is cleared
    // because no format follows.
    getSysInfo();
    Environment::getSysStatus()->menuBusy = 0;
}

void MenuMmcCtrl::onClick(const std::string &widgetName)
{
    if (widgetName == "save")
        setSysInfo();
    else if (widgetName == "mmc_format")
        formatCard();
    else
        SettingsScreen::onClick(widgetName);
}

DASHUI_MENU_SCREEN(MenuScreen::Memory, {[]() -> BaseCtrl * { return new MenuMmcCtrl(); }});
