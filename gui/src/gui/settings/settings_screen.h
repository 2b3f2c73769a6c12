// The shape every settings screen shares: one dialog with "home" (close
// without saving), "save" (store and close), buttons that open another
// screen, and state buttons that step through a fixed number of states on
// each tap, each state drawn by its own pair of images.  A state is the
// value of a SysEnv field; saving stores the changed ones, sends each
// changed value to the recorder, writes sysenv.cfg and shows the notice.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/screen_ctrl.h"
#include "system/sysenv.h"

// A button after "home" and "save", in screen (hit-test) order.
struct SettingsButton {
    const char *widget;
    int32_t states = 1;                // 1: a button that opens a screen
    int32_t SysEnv::*field = nullptr;  // a state button's stored state
    const char *imageBase = nullptr;   // state s shows BASE_%02d_n.png / BASE_%02d_p.png
    int32_t messageId = 0;             // sent with a saved change; 0: only stored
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
};

extern const char *const SAVE_NOTICE_IMAGE;  // "share/images/msgbox/save.png"

class SettingsScreen : public ScreenCtrl {
public:
    explicit SettingsScreen(const SettingsLayout &layout);

    void getSysInfo() override;
    void setSysInfo() override;

protected:
    // The widget opens that screen (created by this screen's constructor).
    void opens(const char *widget, BaseCtrl *screen);
    bool connectButtons() override;
    void onClick(const std::string &widgetName) override;

private:
    const ButtonConn *connected(const char *widget) const;

    std::vector<SettingsButton> buttons;
    std::map<std::string, BaseCtrl *> openers;
};
