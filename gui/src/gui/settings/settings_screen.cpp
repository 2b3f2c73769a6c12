#include "gui/settings/settings_screen.h"

#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "popup/msgbox.h"
#include "proto/msgq_ids.h"
#include "system/environment.h"
#include "system/system_msgq.h"
#include "utils/console.h"

const char *const SAVE_NOTICE_IMAGE = "share/images/msgbox/save.png";

namespace {

constexpr int kSaveNoticeSeconds = 1;

bool is_state_button(const SettingsButton &button) { return button.field && button.imageBase; }

}  // namespace

SettingsScreen::SettingsScreen(const SettingsLayout &layout)
    : ScreenCtrl(layout.name, layout.dialog), buttons(layout.buttons)
{
    openedFromMainMenu = layout.fromMainMenu;
    std::vector<std::string> images = layout.images;
    images.emplace_back("title.png");
    setScreenImages(layout.imageFolder, std::move(images));
    disableTimeOutEvent();
    addToEventCtrlList();
}

void SettingsScreen::opens(const char *widget, BaseCtrl *screen) { openers[widget] = screen; }

bool SettingsScreen::connectButtons()
{
    // A widget the dialog lacks is logged and left out; the rest work.
    ConnectButton(window, "home", "", 1);
    ConnectButton(window, "save", "", 1);
    for (const SettingsButton &button : buttons)
        ConnectButton(window, button.widget, button.imageBase ? button.imageBase : "", button.states);
    return true;
}

const ButtonConn *SettingsScreen::connected(const char *widget) const
{
    for (const auto &conn : buttonConns)
        if (conn->widget && conn->widget->getName() == widget)
            return conn.get();
    return nullptr;
}

void SettingsScreen::getSysInfo()
{
    const SysEnv &env = *Environment::getSysEnv();
    for (const SettingsButton &button : buttons) {
        if (!is_state_button(button) || !connected(button.widget))
            continue;
        setButtonsConnItemPos(button.widget, env.*button.field);
        setButtonsImage(window->findWidget(button.widget), getButtonsConnItemPos(button.widget),
                        button.imageBase);
    }
}

void SettingsScreen::setSysInfo()
{
    SysEnv &env = *Environment::getSysEnv();
    bool changed = false;
    for (const SettingsButton &button : buttons) {
        const ButtonConn *conn = is_state_button(button) ? connected(button.widget) : nullptr;
        if (!conn || conn->itemPos == env.*button.field)
            continue;
        env.*button.field = conn->itemPos;
        if (button.messageId)
            sendQ(MSGQ_SYSTEM, button.messageId, conn->itemPos);
        changed = true;
    }
    if (!changed)
        return;
    // The new values stay in memory and with the recorder; only the notice
    // would claim they were stored.
    if (!Environment::getInstance()->writeSysEnv(SYSENV_PATH, env)) {
        ERROR_LINE("%s: settings not saved to %s", name.c_str(), SYSENV_PATH);
        return;
    }
    MsgBox::getInstance()->Show(SAVE_NOTICE_IMAGE, true, MSGBOX_NOTICE, kSaveNoticeSeconds);
}

void SettingsScreen::onClick(const std::string &widgetName)
{
    if (widgetName == "home") {
        showScreen(false);
        return;
    }
    if (widgetName == "save") {
        setSysInfo();
        showScreen(false);
        return;
    }
    for (const SettingsButton &button : buttons)
        if (widgetName == button.widget && is_state_button(button))
            setButtonsItemImage(window->findWidget(widgetName), button.imageBase);
    auto opener = openers.find(widgetName);
    if (opener != openers.end() && opener->second)
        opener->second->showScreen(true);
}
