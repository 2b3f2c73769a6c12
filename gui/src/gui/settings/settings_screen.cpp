/*
 * Runs a settings screen from a layout table of buttons, each of which may stand for a field of
 * SysEnv. getSysInfo() copies the fields into the button connections, where a choice stays in
 * itemPos until it is saved. The save button makes setSysInfo() copy changed positions back, tell
 * the recorder and write the settings file; home closes the screen without any of this. Buttons
 * can also open sub screens, found by widget name in openers.
 */
#include "gui/settings/settings_screen.h"

#include <algorithm>
#include <cstring>

#include "gui/settings/sub_screens.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "popup/msgbox.h"
#include "proto/msgq_ids.h"
#include "sysio/console.h"
#include "system/services/environment.h"
#include "system/services/system_msgq.h"

const char *const SAVE_NOTICE_IMAGE = "share/images/msgbox/save.png";

namespace {

// Both are needed: without a field there is no value to read or save, and without an image base no
// state to show.
bool is_state_button(const SettingsButton &button) { return button.field && button.imageBase; }

bool is_state_of(const SettingsButton &button, int32_t value) { return value >= 0 && value < button.states; }

// The field's compiled default, or state 0 where that is no state of the button.
int32_t default_state(const SettingsButton &button)
{
    // A fresh SysEnv carries the defaults, whatever the live settings hold.
    const int32_t value = SysEnv{}.*button.field;
    return is_state_of(button, value) ? value : 0;
}

std::vector<const SettingsButton *> save_order(const std::vector<SettingsButton> &buttons,
                                               const std::vector<const char *> &first)
{
    // The rank is the place in first, or first.size() for a button not named there. With B in
    // first, the buttons A, B, C rank 1, 0, 1 and are saved as B, A, C.
    auto rank = [&](const SettingsButton *button) {
        size_t at = 0;
        while (at < first.size() && strcmp(first[at], button->widget) != 0)
            ++at;
        return at;
    };
    std::vector<const SettingsButton *> order;
    // The order points into buttons, so that vector must not grow or move its elements while the
    // order is in use.
    for (const SettingsButton &button : buttons)
        order.push_back(&button);
    std::stable_sort(order.begin(), order.end(),
                     [&](const SettingsButton *a, const SettingsButton *b) { return rank(a) < rank(b); });
    return order;
}

}  // namespace

SettingsScreen::SettingsScreen(const SettingsLayout &layout)
    : ScreenCtrl(layout.name, layout.dialog),
      buttons(layout.buttons),
      saveOrder(save_order(buttons, layout.saveFirst))
{
    openedFromMainMenu = layout.fromMainMenu;
    // A copy, so the shared layout does not gain the title image.
    std::vector<std::string> images = layout.images;
    images.emplace_back("title.png");
    setScreenImages(layout.imageFolder, std::move(images));
    disableTimeOutEvent();
    // Before the screens it opens, so closing all screens closes them first.
    addToEventCtrlList();
    for (const SubScreen &sub : sub_screens_of(layout.name)) {
        subScreens.emplace_back(sub.create());
        // openers holds a plain pointer; the screen itself is held by subScreens.
        opens(sub.widget, subScreens.back().get());
    }
}

SettingsScreen::~SettingsScreen() { deleteHandleInputTimer(); }

void SettingsScreen::opens(const char *widget, BaseCtrl *screen) { openers[widget] = screen; }

BaseCtrl *SettingsScreen::subScreen(const std::string &widget) const
{
    auto opener = openers.find(widget);
    return opener == openers.end() ? nullptr : opener->second;
}

bool SettingsScreen::connectButtons()
{
    bool all = ConnectButton(window, "home", "", 1) != nullptr;
    // The call stands left of "&& all" so that every button is connected even after an earlier one
    // has failed.
    all = ConnectButton(window, "save", "", 1) != nullptr && all;
    for (const SettingsButton &button : buttons)
        all = ConnectButton(window, button.widget, is_state_button(button) ? imageBaseOf(button) : "",
                            button.states) &&
              all;
    return all;
}

bool SettingsScreen::loadingCurrentWindows()
{
    const bool wasLoaded = window != nullptr;
    const bool ok = ScreenCtrl::loadingCurrentWindows();
    // Only a window that this call created is taken down again; one that was loaded before stays.
    if (!ok && !wasLoaded && window) {
        ERROR_LINE("%s: %s lacks a widget of the screen, not opened", name.c_str(), dialogFile.c_str());
        unloadCurrentWindows();
    }
    return ok;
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
        // A button without a connection has no position to set, so it is passed over.
        if (!is_state_button(button) || !connected(button.widget))
            continue;
        int32_t state = env.*button.field;
        // A value no state stands for (a foreign sysenv.cfg) shows as the default.
        if (!is_state_of(button, state)) {
            console_trace(name.c_str(), __func__, __LINE__, "Over the Max Item Pos");
            state = default_state(button);
        }
        // The position is set first, because the image is chosen from the position read back.
        setButtonsConnItemPos(button.widget, state);
        setButtonsImage(window->findWidget(button.widget), getButtonsConnItemPos(button.widget),
                        imageBaseOf(button));
    }
}

void SettingsScreen::setSysInfo()
{
    SysEnv &env = *Environment::getSysEnv();
    // Taken before the loop overwrites the fields, so that applySaved() can compare old and new
    // values.
    const SysEnv before = env;
    bool changed = false;
    for (const SettingsButton *button : saveOrder) {
        const ButtonConn *conn = is_state_button(*button) ? connected(button->widget) : nullptr;
        // An unchanged field causes no hook, no message and no write.
        if (!conn || conn->itemPos == env.*button->field)
            continue;
        // The hook runs while the field still holds the old value; the message goes out after the
        // new one is stored.
        if (button->onSave)
            button->onSave(conn->itemPos);
        env.*button->field = conn->itemPos;
        if (button->messageId)
            sendQ(MSGQ_SYSTEM, button->messageId, conn->itemPos);
        changed = true;
    }
    // Saving without a change neither writes the file nor shows the notice.
    if (!changed)
        return;
    applySaved(before);
    // The new values stay in memory and with the recorder; only the notice
    // would claim they were stored.
    if (store_settings(name))
        show_save_notice();
}

bool store_settings(const std::string &screen)
{
    if (Environment::getInstance()->writeSysEnv(SYSENV_PATH, *Environment::getSysEnv()))
        return true;
    ERROR_LINE("%s: settings not saved to %s", screen.c_str(), SYSENV_PATH);
    return false;
}

void show_save_notice()
{
    constexpr int kSaveNoticeSeconds = 1;
    MsgBox::getInstance()->Show(SAVE_NOTICE_IMAGE, true, MSGBOX_NOTICE, kSaveNoticeSeconds);
}

void SettingsScreen::onClick(const std::string &widgetName)
{
    // Leaves without setSysInfo(), so choices not saved never reach SysEnv.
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
            setButtonsItemImage(window->findWidget(widgetName), imageBaseOf(button));
    // Not an alternative to the loop above: a button can change its state and open a screen with
    // the same click. An entry with a null screen is ignored.
    auto opener = openers.find(widgetName);
    if (opener != openers.end() && opener->second)
        opener->second->showScreen(true);
}
