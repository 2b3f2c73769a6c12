// Dialog manager: loads dialog files and owns the windows it loaded.
#include "mms/mmsdialogmanager.h"
#include "dialog/dialogparser.h"
#include "mms/mmserror.h"
#include "mms/mmstheme.h"
#include "mms/mmswindow.h"
#include "windows/window_impl.h"

#include <algorithm>

// Loads dialogs through parseDialog() and keeps the root windows it gets. roots and lives run in
// parallel: the same index means the same window, so both must grow together. Child dialogs attach
// to the newest root and are not recorded here. Unless leaveWindow is set, the destructor deletes
// the roots that are still alive.
struct MMSDialogManager::Impl {
    bool leaveWindow = false;
    std::vector<MMSWindow *> roots;
    std::vector<std::shared_ptr<WindowLife>> lives;  // a root the program deleted is not deleted again
};

namespace {
// A theme from the caller wins over the current one. The result is a bare pointer, so the caller
// must hold keep while using it, or a theme change could free the theme during parsing.
const MMSTheme *themeFor(MMSTheme *given, std::shared_ptr<const MMSTheme> &keep)
{
    if (given)
        return given;
    keep = windowStack().getThemeManager()->getTheme();
    return keep.get();
}
}  // namespace

MMSDialogManager::MMSDialogManager(bool leave_window) : impl_(std::make_shared<Impl>())
{
    impl_->leaveWindow = leave_window;
}

MMSDialogManager::~MMSDialogManager()
{
    if (impl_->leaveWindow)
        return;
    for (size_t i = 0; i < impl_->roots.size(); ++i) {
        bool alive;
        {
            // The life block is shared and can be read after its window is gone. The lock ends
            // before the delete, so the window is not destroyed while its own block is locked.
            std::lock_guard<std::mutex> lk(impl_->lives[i]->mutex);
            alive = impl_->lives[i]->alive;
        }
        if (alive)
            delete impl_->roots[i];
    }
}

MMSWindow *MMSDialogManager::loadDialog(const std::string &filename, MMSTheme *theme)
{
    std::shared_ptr<const MMSTheme> keep;
    MMSWindow *w = parseDialog(filename, DialogKind::Root, nullptr, themeFor(theme, keep));
    impl_->roots.push_back(w);
    impl_->lives.push_back(w->impl().life);
    return w;
}

MMSWindow *MMSDialogManager::loadChildDialog(const std::string &filename, MMSTheme *theme)
{
    // Tested first, because back() on an empty vector is undefined.
    if (impl_->roots.empty())
        throw MMSDialogManagerError(filename + ": no root window loaded for the child dialog");
    std::shared_ptr<const MMSTheme> keep;
    return parseDialog(filename, DialogKind::Child, impl_->roots.back(), themeFor(theme, keep));
}

MMSWindow *MMSDialogManager::getWindow() const
{
    return impl_->roots.empty() ? nullptr : impl_->roots.back();
}
