// Screens that a settings screen opens from one of its buttons.  The opened
// screen's own source registers how it is made:
//   DASHUI_SUB_SCREEN("MenuSystemCtrl", "parking", []() -> BaseCtrl * { return new MenuProtectCtrl(); });
// The settings screen of that controller name makes it when it is
// constructed, owns it, and opens it from the widget.
#pragma once

#include <string>
#include <vector>

#include "utils/registration.h"

class BaseCtrl;

struct SubScreen {
    const char *parent;  // the opening screen's controller name
    const char *widget;  // its button that opens the screen
    BaseCtrl *(*create)();
};

bool register_sub_screen(const SubScreen &screen);
// In registration order.
std::vector<SubScreen> sub_screens_of(const std::string &parent);

#define DASHUI_SUB_SCREEN(parent, widget, create) \
    DASHUI_REGISTRATION(dashui_sub_screen_) = register_sub_screen(SubScreen{parent, widget, create})
