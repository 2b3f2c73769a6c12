// The main menu, opened from the live view: seven entries, six open
// another screen and "live" goes back to the live view through the
// display time-out.  It sits at the bottom of the menu stack over the
// live view, which hides and shows itself, so the menu shows and hides
// only its own window.
#pragma once

#include <array>
#include <ctime>
#include <memory>

#include "base/screen_ctrl.h"
#include "gui/menu/menu_screens.h"

class MenuMainCtrl final : public ScreenCtrl {
public:
    MenuMainCtrl();
    ~MenuMainCtrl() override;

    void pushWindows(MMSWindow *w1, MMSWindow *w2, MMSWindow *w3, MMSWindow *w4, MMSWindow *w5, bool show1,
                     bool show2, bool show3, bool show4, bool show5) override;
    void popWindows(bool erase) override;
    bool init() override;
    bool unloadCurrentWindows() override;

    // From the live view's parking-event prompt: the browser opens on the
    // event recordings of that time over the (hidden) main menu.
    void showEventFiles(time_t from, time_t to);

    // The screen an entry opens; null when it is not built in.
    BaseCtrl *screen(MenuScreen entry) const { return screens[size_t(entry)].get(); }

protected:
    bool connectButtons() override;
    void onClick(const std::string &widgetName) override;
    bool onWindowInput(MMSWindow *source, MMSInputEvent *event) override;

private:
    void onAfterShow(MMSWindow *window, bool alreadyShown);
    void backToLive();

    std::array<std::unique_ptr<BaseCtrl>, size_t(MenuScreen::Count)> screens;
    sigc::connection showConnection;
};
