// The main menu's playback entry: the file browser, also opened on the
// event recordings of a parking period.
#include "gui/browser/browser_ctrl.h"
#include "gui/menu/menu_screens.h"

namespace {

BaseCtrl *make_browser() { return new BrowserCtrl(); }

void show_event_files(BaseCtrl *screen, time_t from, time_t to)
{
    static_cast<BrowserCtrl *>(screen)->showEventFiles(from, to);
}

}  // namespace

DASHUI_MENU_SCREEN(MenuScreen::Playback, {make_browser, show_event_files});
