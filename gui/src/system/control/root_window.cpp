/*
 * Loads the root window, then sets the theme, language and z-order through the window manager and
 * the window. Only a failed load ends the sequence early.
 */
#include "system/control/root_window.h"

#include "base/base_ctrl.h"
#include "mms/mmserror.h"
#include "mms/mmstheme.h"
#include "mms/mmswindow.h"
#include "mms/mmswindowmanager.h"
#include "sysio/console.h"

namespace {

constexpr const char *kMainScript = "share/script/main.xml";
constexpr const char *kTheme = "Korea";
constexpr int kTargetLanguage = 1;

}  // namespace

bool open_root_window()
{
    if (!BaseCtrl::loadRootWindow(kMainScript))
        return false;
    IMMSWindowManager *windows = getWindowManager();
    try {
        windows->getThemeManager()->setTheme(kTheme);
    } catch (const MMSError &error) {
        // A theme that cannot be set is only logged: the remaining steps run and the result is
        // still true.
        ERROR_LINE("theme %s: %s", kTheme, error.what());
    }
    windows->getTranslator()->setTargetLang(kTargetLanguage);
    BaseCtrl::getRootWindow()->setStaticZOrder(true);
    return true;
}
