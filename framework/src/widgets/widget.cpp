// Widget base.
#include "mms/mmsimagemanager.h"
#include "mms/mmswindow.h"
#include "runtime.h"
#include "widgets/widget_impl.h"

// Holds what widgets share: geometry, state flags, four state images, colour, data and the child
// tree, kept in Impl. Setters change it under the graphics lock and request a redraw afterwards if
// asked. The image accessors funnel into setSlotImage and slotImage, and stateSlot picks the slot
// to show. Each clone creates its own type and calls copyBaseTo, which clones the children in
// turn.
int stateSlot(bool selected, bool pressed, const std::array<std::string, 4> &names)
{
    int slot = selected ? (pressed ? MMSWIDGET_SELBG_P : MMSWIDGET_SELBG)
                        : (pressed ? MMSWIDGET_BG_P : MMSWIDGET_BG);
    // A widget both selected and pressed without a name for that slot goes straight to the normal
    // slot, not to the selected one.
    return names[size_t(slot)].empty() ? int(MMSWIDGET_BG) : slot;
}

MMSWidget::MMSWidget(MMSWindow *window, const std::string &name, MMSWIDGETTYPE type)
    : window_(window), name_(name), type_(type), impl_(std::make_unique<Impl>())
{}

MMSWidget::~MMSWidget() = default;

MMSFBRectangle MMSWidget::getGeometry() const
{
    GfxGuard g(gfxLock());
    // Adds the offsets of all parents: x 5 inside a parent at 20 gives 25. The sum ends at the top
    // widget, so it is relative to the window, not the screen.
    MMSFBRectangle r = impl_->rect;
    for (MMSWidget *p = impl_->parent; p; p = p->impl_->parent) {
        r.x += p->impl_->rect.x;
        r.y += p->impl_->rect.y;
    }
    return r;
}

// Generates a locked setter and getter for one flag. The inner block releases the lock before the
// redraw request.
#define MMS_WIDGET_FLAG(setter, getter, field) \
    void MMSWidget::setter(bool on, bool refresh) \
    { \
        { \
            GfxGuard g(gfxLock()); \
            impl_->field = on; \
        } \
        if (refresh) \
            requestRedraw(); \
    } \
    bool MMSWidget::getter() const \
    { \
        GfxGuard g(gfxLock()); \
        return impl_->field; \
    }

MMS_WIDGET_FLAG(setVisible, isVisible, visible)
MMS_WIDGET_FLAG(setPressed, isPressed, pressed)
MMS_WIDGET_FLAG(setSelected, isSelected, selected)

bool MMSWidget::setSlotImage(int slot, const std::string &name, bool load, bool refresh)
{
    std::shared_ptr<MMSImage> img;
    if (load && !name.empty() && window_)
        img = window_->getImageManager()->getImage(name);
    {
        GfxGuard g(gfxLock());
        // The old image is dropped even when img is null, so no stale picture stays under a new
        // name.
        impl_->names[size_t(slot)] = name;
        impl_->images[size_t(slot)] = img;
    }
    if (refresh)
        requestRedraw();
    // Naming a slot without loading counts as success; a wanted load that gave no image does not.
    return name.empty() || !load || img != nullptr;
}

std::string MMSWidget::slotImage(int slot) const
{
    GfxGuard g(gfxLock());
    return impl_->names[size_t(slot)];
}

bool MMSWidget::setBgImageName(const std::string &n, bool l, bool r)
{
    return setSlotImage(MMSWIDGET_BG, n, l, r);
}
bool MMSWidget::setSelBgImageName(const std::string &n, bool l, bool r)
{
    return setSlotImage(MMSWIDGET_SELBG, n, l, r);
}
bool MMSWidget::setBgImageName_p(const std::string &n, bool l, bool r)
{
    return setSlotImage(MMSWIDGET_BG_P, n, l, r);
}
bool MMSWidget::setSelBgImageName_p(const std::string &n, bool l, bool r)
{
    return setSlotImage(MMSWIDGET_SELBG_P, n, l, r);
}
std::string MMSWidget::getBgImageName() const { return slotImage(MMSWIDGET_BG); }
std::string MMSWidget::getSelBgImageName() const { return slotImage(MMSWIDGET_SELBG); }
std::string MMSWidget::getBgImageName_p() const { return slotImage(MMSWIDGET_BG_P); }
std::string MMSWidget::getSelBgImageName_p() const { return slotImage(MMSWIDGET_SELBG_P); }

void MMSWidget::setBgColor(const MMSFBColor &color, bool refresh)
{
    {
        GfxGuard g(gfxLock());
        impl_->bgColor = color;
    }
    if (refresh)
        requestRedraw();
}

// Drawing does not use the data, so no redraw is requested.
void MMSWidget::setData(const std::string &data)
{
    GfxGuard g(gfxLock());
    impl_->data = data;
}

std::string MMSWidget::getData() const
{
    GfxGuard g(gfxLock());
    return impl_->data;
}

MMSWidget *findInWidgets(const std::vector<std::unique_ptr<MMSWidget>> &widgets, const std::string &name)
{
    for (auto &w : widgets) {
        if (w->getName() == name)
            return w.get();
        // The subtree comes before the next sibling, so a deep match here wins over a direct match
        // later in the list.
        if (MMSWidget *found = findInWidgets(w->impl().children, name))
            return found;
    }
    return nullptr;
}

MMSWidget *MMSWidget::findWidget(const std::string &name)
{
    GfxGuard g(gfxLock());
    // The search starts at the children, so a widget does not find itself.
    return findInWidgets(impl_->children, name);
}

void MMSWidget::refresh() { requestRedraw(); }

MMSWidget *MMSWidget::addChild(std::unique_ptr<MMSWidget> child)
{
    GfxGuard g(gfxLock());
    child->impl_->parent = this;
    impl_->children.push_back(std::move(child));
    // Growth of the vector moves the owning pointers, not the widgets, so this address stays valid
    // while the child is in the list.
    return impl_->children.back().get();
}

// Hands out the live vector without locking; callers keep the graphics lock while reading it, as
// the menu does.
const std::vector<std::unique_ptr<MMSWidget>> &MMSWidget::children() const { return impl_->children; }

void MMSWidget::copyBaseTo(MMSWidget &other, MMSWindow *window) const
{
    // The parent is not copied: a clone gets one when it is passed to addChild.
    Impl &o = *other.impl_;
    o.rect = impl_->rect;
    o.visible = impl_->visible;
    o.pressed = impl_->pressed;
    o.selected = impl_->selected;
    o.names = impl_->names;
    o.bgColor = impl_->bgColor;
    o.data = impl_->data;
    // Each copy holds its own references, as if its dialog had named them.
    for (size_t i = 0; i < o.names.size(); ++i)
        if (!o.names[i].empty() && window)
            o.images[i] = window->getImageManager()->getImage(o.names[i]);
    for (auto &c : impl_->children)
        other.addChild(c->clone(window));
}

std::unique_ptr<MMSWidget> MMSWidget::clone(MMSWindow *window) const
{
    auto w = std::make_unique<MMSWidget>(window, name_, type_);
    copyBaseTo(*w, window);
    return w;
}
