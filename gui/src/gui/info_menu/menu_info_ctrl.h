// The information screen: what the camera records with, the speaker and
// LED settings, the card split and the software version, filled from the
// settings each time it opens; and the factory reset, which stores the
// default settings and formats the card with their split.  A dialog that
// lacks one of the widgets it fills does not open.
#pragma once

#include <array>
#include <string>

#include "base/screen_ctrl.h"
#include "gui/info_menu/info_contents.h"

class MMSWidget;

class MenuInfoCtrl : public ScreenCtrl {
public:
    MenuInfoCtrl();

    bool loadDialog() override;
    bool init() override;
    // noQuestion false: asks for the factory reset first and, confirmed,
    // runs it; otherwise (and after a declined question) fills the widgets.
    void refreshInfo(bool noQuestion);

protected:
    bool connectButtons() override;
    void onClick(const std::string &widgetName) override;

private:
    // Finds every widget the screen fills; false (after a line naming the
    // first one missing) when the dialog lacks one.
    bool findWidgets();
    void factoryReset();

    std::array<MMSWidget *, INFO_WIDGETS> widgets{};
};
