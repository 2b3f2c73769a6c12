// Windows.
#include "mms/mmstimer.h"
#include "mms/mmstools.h"
#include "widgets/widget_impl.h"
#include "windows/window_impl.h"

#include <algorithm>
#include <cstdlib>

// Keeps each window's position, visibility, background, children and widgets in one private state
// block, read and written under the graphics lock. A window without a parent joins the window
// stack and owns an image manager; any other window joins its parent's child list and borrows the
// root's manager. Showing marks the window shown, emits onAfterShow and then calls afterShow,
// where a popup starts its timer. When that timer fires, its slot calls hide, which asks the
// onBeforeHide slots and, if none refuses, emits onHide. These signals go out with the lock
// released.
MMSWindow::MMSWindow(MMSWINDOWTYPE type, const std::string &name, MMSWindow *parent)
    : type_(type), name_(name), parent_(parent), impl_(std::make_unique<Impl>())
{
    GfxGuard g(gfxLock());
    if (!parent_)
        impl_->images = std::make_unique<MMSImageManager>();
    if (parent_)
        parent_->impl_->children.push_back(this);
    else
        windowStack().add(this);
}

// Unlinks the window before taking it apart, so that neither the stack nor the parent still lists
// it while its parts go. A parent deletes its remaining children, so a child must not be deleted
// after its parent.
MMSWindow::~MMSWindow()
{
    {
        GfxGuard g(gfxLock());
        if (parent_) {
            auto &v = parent_->impl_->children;
            v.erase(std::remove(v.begin(), v.end(), this), v.end());
        } else {
            windowStack().remove(this);
        }
    }
    impl_->life->end();
    std::vector<MMSWindow *> children;
    {
        // Works on a copy because each child's destructor erases the child from this very list,
        // which would upset a loop over it.
        GfxGuard g(gfxLock());
        children = impl_->children;
    }
    for (MMSWindow *c : children)
        delete c;
    {
        GfxGuard g(gfxLock());
        impl_->widgets.clear();
    }
    requestRedraw();
}

// Always returns true. For a window that is already shown the signal still goes out, with already
// set to true, and a popup's time starts again.
bool MMSWindow::show()
{
    bool already;
    {
        GfxGuard g(gfxLock());
        already = impl_->shown;
        impl_->shown = true;
        impl_->hiding = false;
        // raiseToTop takes the graphics lock a second time on this thread, so the lock has to be
        // re-entrant.
        if (!impl_->staticZ)
            raiseToTop();
    }
    requestRedraw();
    onAfterShow.emit(this, already);
    afterShow();
    return true;
}

// Returns false if the window is not shown, if another hide is still asking its slots, or if a
// slot refuses; after a refusal the window stays shown.
bool MMSWindow::hide(bool goback, bool /*wait*/)
{
    {
        GfxGuard g(gfxLock());
        if (!impl_->shown || impl_->hiding)
            return false;
        impl_->hiding = true;
    }
    // Only a slot that answers false stops the hide: one disconnected as
    // the hide begins (a popup being deleted) must not.
    bool goOn = onBeforeHide.emitOr(true, this, goback);
    {
        GfxGuard g(gfxLock());
        impl_->hiding = false;
        if (!goOn)
            return false;
        impl_->shown = false;
    }
    requestRedraw();
    onHide.emit(this, goback);
    return true;
}

// With checkparents one hidden ancestor makes the answer false; with checkopacity an opacity of 0
// counts as hidden.
bool MMSWindow::isShown(bool checkparents, bool checkopacity) const
{
    GfxGuard g(gfxLock());
    for (const MMSWindow *w = this; w; w = checkparents ? w->parent_ : nullptr) {
        if (!w->impl_->shown || (checkopacity && w->impl_->opacity == 0))
            return false;
    }
    return true;
}

bool MMSWindow::willHide() const
{
    GfxGuard g(gfxLock());
    return impl_->hiding;
}

void MMSWindow::waitUntilShown()
{
    while (!isShown())
        msleep(5);
}

// Polls every 5 ms with no time limit; a hide that a slot refuses leaves it waiting, since the
// window is still shown.
void MMSWindow::waitUntilHidden()
{
    while (isShown() || willHide())
        msleep(5);
}

MMSWidget *MMSWindow::findWidget(const std::string &name)
{
    GfxGuard g(gfxLock());
    return findInWidgets(impl_->widgets, name);
}

// Children are kept bottom first, so moving this window to the end of the list puts it on top of
// its siblings.
bool MMSWindow::raiseToTop(int /*zlevel*/)
{
    {
        GfxGuard g(gfxLock());
        if (!parent_) {
            windowStack().raise(this);
        } else {
            auto &v = parent_->impl_->children;
            v.erase(std::remove(v.begin(), v.end(), this), v.end());
            v.push_back(this);
        }
    }
    requestRedraw();
    return true;
}

#define MMS_WINDOW_SETTER(setter, type, field) \
    void MMSWindow::setter(type value) \
    { \
        GfxGuard g(gfxLock()); \
        impl_->field = value; \
    }

MMS_WINDOW_SETTER(setStaticZOrder, bool, staticZ)
MMS_WINDOW_SETTER(setModal, bool, modal)

bool MMSWindow::isModal() const
{
    GfxGuard g(gfxLock());
    return impl_->modal;
}

void MMSWindow::setFocusable(bool focusable, bool /*refresh*/)
{
    GfxGuard g(gfxLock());
    impl_->focusable = focusable;
}

bool MMSWindow::isFocusable() const
{
    GfxGuard g(gfxLock());
    return impl_->focusable;
}

// An image that cannot be loaded gives false, yet the name is stored and the old picture dropped.
// With load false the name is stored without a picture and the result is true.
bool MMSWindow::setBgImageName(const std::string &name, bool load, bool refresh)
{
    std::shared_ptr<MMSImage> img;
    if (load && !name.empty())
        img = getImageManager()->getImage(name);
    {
        GfxGuard g(gfxLock());
        impl_->bgName = name;
        impl_->bgImage = img;
    }
    if (refresh)
        requestRedraw();
    return name.empty() || !load || img != nullptr;
}

std::string MMSWindow::getBgImageName() const
{
    GfxGuard g(gfxLock());
    return impl_->bgName;
}

void MMSWindow::setBgColor(const MMSFBColor &color, bool refresh)
{
    {
        GfxGuard g(gfxLock());
        impl_->bgColor = color;
    }
    if (refresh)
        requestRedraw();
}

// Takes a whole number from 0 to 100000, with or without "px": "123px" is cut to "123" and stored
// as 123 beside the original text. "px" alone is too short to be cut and fails at the 'p'; a
// refused text leaves the old width in place.
bool MMSWindow::setWidth(const std::string &width, bool refresh)
{
    std::string digits = width;
    if (digits.size() > 2 && digits.compare(digits.size() - 2, 2, "px") == 0)
        digits.resize(digits.size() - 2);
    char *end = nullptr;
    long w = std::strtol(digits.c_str(), &end, 10);
    if (digits.empty() || *end != '\0' || w < 0 || w > 100000)
        return false;
    {
        GfxGuard g(gfxLock());
        impl_->rect.w = int(w);
        impl_->widthText = width;
    }
    if (refresh)
        requestRedraw();
    return true;
}

std::string MMSWindow::getWidth() const
{
    GfxGuard g(gfxLock());
    return impl_->widthText.empty() ? std::to_string(impl_->rect.w) + "px" : impl_->widthText;
}

MMSFBRectangle MMSWindow::getGeometry() const
{
    GfxGuard g(gfxLock());
    return impl_->rect;
}

bool MMSWindow::moveTo(int x, int y, bool refresh)
{
    {
        GfxGuard g(gfxLock());
        impl_->rect.x = x;
        impl_->rect.y = y;
    }
    if (refresh)
        requestRedraw();
    return true;
}

void MMSWindow::refresh(MMSFBRegion * /*region*/) { requestRedraw(); }

// Climbs to the root, the one window of the tree whose constructor made an image manager; the
// pointer stays owned by that root.
MMSImageManager *MMSWindow::getImageManager()
{
    MMSWindow *root = this;
    while (root->parent_)
        root = root->parent_;
    return root->impl_->images.get();
}

// The window takes ownership; the returned pointer is good for as long as the widget stays in the
// window's list.
MMSWidget *addWindowWidget(MMSWindow &w, std::unique_ptr<MMSWidget> widget)
{
    GfxGuard g(gfxLock());
    w.impl().widgets.push_back(std::move(widget));
    return w.impl().widgets.back().get();
}

MMSRootWindow::MMSRootWindow(const std::string &name) : MMSWindow(MMSWINDOWTYPE_ROOTWINDOW, name, nullptr) {}

MMSChildWindow::MMSChildWindow(const std::string &name, MMSWindow *parent)
    : MMSWindow(MMSWINDOWTYPE_CHILDWINDOW, name, parent)
{}

MMSPopupWindow::MMSPopupWindow(const std::string &name, MMSWindow *parent)
    : MMSWindow(MMSWINDOWTYPE_POPUPWINDOW, name, parent), timer_(std::make_unique<MMSTimer>(true))
{
    // The slot holds its own share of the life object, so enter can still be asked, and answer
    // false, without touching the window.
    std::shared_ptr<WindowLife> life = impl().life;
    timer_->timeOut.connect([this, life] {
        if (!life->enter())
            return;
        hide();
        life->leave();
    });
}

// Ends the life here because timer_ is destroyed before the base destructor runs. That destructor
// calls end again, so end must bear a second call.
MMSPopupWindow::~MMSPopupWindow()
{
    // The display-time slot uses this window: let it finish first.
    impl().life->end();
    timer_->stop();
}

void MMSPopupWindow::setDuration(unsigned int duration)
{
    GfxGuard g(gfxLock());
    duration_ = duration;
}

unsigned int MMSPopupWindow::getDuration() const
{
    GfxGuard g(gfxLock());
    return duration_;
}

// Runs on every show, so a new duration counts from the next show on. Seconds become milliseconds,
// 3 giving 3000, and 0 stops a timer left from an earlier show.
void MMSPopupWindow::afterShow()
{
    unsigned int d = getDuration();
    if (d > 0)
        timer_->start(d * 1000);
    else
        timer_->stop();
}
