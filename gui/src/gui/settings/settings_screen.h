// The shape every settings screen shares: one dialog with "home" (close
// without saving), "save" (store and close), buttons that open another
// screen, and state buttons that step through a fixed number of states on
// each tap, each state drawn by its own pair of images.  A state is the
// value of a SysEnv field (a stored value that is no state shows as the
// field's default); saving stores the changed ones, sends each changed
// value to the recorder, writes sysenv.cfg and shows the notice.
// A dialog that lacks one of the layout's widgets does not open, so no
// field is edited through the wrong button.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/screen_ctrl.h"
#include "system/services/sysenv.h"

// A button after "home" and "save", in screen (hit-test) order.
struct SettingsButton {
    const char *widget;
    int32_t states = 1;                // 1: a button that opens a screen
    int32_t SysEnv::*field = nullptr;  // a state button's stored state
    const char *imageBase = nullptr;   // state s shows BASE_%02d_n.png / BASE_%02d_p.png
    int32_t messageId = 0;             // sent with a saved change; 0: only stored
    // Runs with a saved change before it is stored: a device setting or a
    // notice of what the new state means.
    void (*onSave)(int32_t state) = nullptr;
};

struct SettingsLayout {
    const char *name;    // the controller's name
    const char *dialog;  // under share/script
    const char *imageFolder;
    std::vector<SettingsButton> buttons;
    // Images of imageFolder set by the dialog, released on closing
    // ("title.png" is always among them).
    std::vector<std::string> images;
    bool fromMainMenu = false;
    // State buttons a save takes first, in this order; the others follow
    // in screen order.
    std::vector<const char *> saveFirst;
};

extern const char *const SAVE_NOTICE_IMAGE;  // "share/images/msgbox/save.png"
// The saved notice a settings screen shows for a second after storing.
void show_save_notice();
// Writes the settings in force to sysenv.cfg; a failure is logged in the
// screen's name.  Whether they were stored.
bool store_settings(const std::string &screen);

class SettingsScreen : public ScreenCtrl {
public:
    explicit SettingsScreen(const SettingsLayout &layout);
    // A click still running uses the layout's buttons and the screens opened.
    ~SettingsScreen() override;

    void getSysInfo() override;
    void setSysInfo() override;
    // A dialog without every widget of the layout does not open.
    bool loadingCurrentWindows() override;

    // The screen a widget opens; null when it opens none.
    BaseCtrl *subScreen(const std::string &widget) const;

protected:
    // The widget opens that screen (created by this screen's constructor).
    void opens(const char *widget, BaseCtrl *screen);
    bool connectButtons() override;
    void onClick(const std::string &widgetName) override;
    // At a save that changed a field: after the changed fields were stored
    // (and their messages sent), before sysenv.cfg is written.  before holds
    // the values as they were.
    virtual void applySaved(const SysEnv & /*before*/) {}
    // The image base the button's states are drawn with.
    virtual const char *imageBaseOf(const SettingsButton &button) const { return button.imageBase; }

private:
    const ButtonConn *connected(const char *widget) const;

    std::vector<SettingsButton> buttons;
    std::vector<const SettingsButton *> saveOrder;
    std::map<std::string, BaseCtrl *> openers;
    // The registered screens this one opens (gui/settings/sub_screens.h).
    std::vector<std::unique_ptr<BaseCtrl>> subScreens;
};
