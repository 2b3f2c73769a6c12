// Stacking of the top-level windows and the choice of the window that
// takes a touch.
#include "widgets/widget_impl.h"
#include "windows/window_impl.h"

#include <algorithm>

// Keeps the top-level windows in one list from bottom to top and uses it to find the window for a
// touch. layer ranks ordinary windows, popups and the one toplevel window, and raise inserts
// within that ranking. windowAt searches from the top and descends into children, matching
// drawWindow, which paints later children over earlier ones. setToplevelWindow takes the graphics
// lock itself; the other members rely on the caller for it.
int WindowStack::layer(MMSWindow *w) const
{
    if (w == toplevel_)
        return 2;
    return w->getType() == MMSWINDOWTYPE_POPUPWINDOW ? 1 : 0;
}

void WindowStack::add(MMSWindow *w)
{
    // Entered at the bottom only so that raise can find it and move it into place.
    windows_.insert(windows_.begin(), w);
    raise(w);
}

void WindowStack::remove(MMSWindow *w)
{
    windows_.erase(std::remove(windows_.begin(), windows_.end(), w), windows_.end());
    // Cleared so that layer does not compare against a removed window.
    if (toplevel_ == w)
        toplevel_ = nullptr;
}

// To the top of its layer.
void WindowStack::raise(MMSWindow *w)
{
    auto it = std::find(windows_.begin(), windows_.end(), w);
    if (it == windows_.end())
        return;
    windows_.erase(it);
    // With A and B in layer 0, C in 1 and D in 2, raising A gives B, A, C, D.
    auto pos =
        std::find_if(windows_.begin(), windows_.end(), [&](MMSWindow *o) { return layer(o) > layer(w); });
    windows_.insert(pos, w);
}

void WindowStack::setToplevelWindow(MMSWindow *window)
{
    {
        GfxGuard g(gfxLock());
        // Set before raise, because layer must already see the window as toplevel.
        toplevel_ = window;
        if (window)
            raise(window);
    }
    requestRedraw();
}

std::vector<MMSWindow *> WindowStack::topLevel() const { return windows_; }

MMSFBRectangle screenRect(const MMSWindow *w)
{
    MMSFBRectangle r = w->impl().rect;
    for (const MMSWindow *p = w->getParent(); p; p = p->getParent()) {
        r.x += p->impl().rect.x;
        r.y += p->impl().rect.y;
    }
    return r;
}

namespace {

bool takesTouch(const MMSWindow *w)
{
    const MMSWindow::Impl &d = w->impl();
    return d.shown && d.opacity > 0 && d.focusable;
}

// The top-most shown child under the point, else the window itself.
MMSWindow *deepest(MMSWindow *w, int x, int y)
{
    // Searched backwards, since later children are painted on top.
    const auto &kids = w->impl().children;
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if (takesTouch(*it) && screenRect(*it).contains(x, y))
            return deepest(*it, x, y);
    return w;
}

}  // namespace

MMSWindow *WindowStack::windowAt(int x, int y) const
{
    // Only shown and modal count here; the point may lie outside the window.
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
        if ((*it)->impl().shown && (*it)->impl().modal)
            return deepest(*it, x, y);  // a modal window takes every touch
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
        if (takesTouch(*it) && screenRect(*it).contains(x, y))
            return deepest(*it, x, y);
    return nullptr;
}

void drawWindow(Surface &s, MMSWindow &w, int parentX, int parentY)
{
    MMSWindow::Impl &d = w.impl();
    if (!d.shown || d.opacity == 0)
        return;
    MMSFBRectangle box{parentX + d.rect.x, parentY + d.rect.y, d.rect.w, d.rect.h};
    MMSFBRectangle clip = intersect(box, {0, 0, s.w, s.h});
    if (d.bgColor.a)
        fillRect(s, box, clip, d.bgColor.argb());
    if (d.bgImage)
        drawImage(s, *d.bgImage, box, clip);
    for (auto &widget : d.widgets)
        drawWidget(s, *widget, box.x, box.y, clip);
    // Children get this window's origin but not its clip, so they may extend beyond it.
    for (MMSWindow *c : d.children)
        drawWindow(s, *c, box.x, box.y);
}
