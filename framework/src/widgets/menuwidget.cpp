// Menu widget: items are copies of the dialog's item template, laid out
// one after the other.
#include "mms/mmsmenuwidget.h"
#include "mms/mmserror.h"
#include "runtime.h"
#include "widgets/widget_impl.h"

// Builds a row or column of items by cloning a template. newItem needs setTemplate first; it sizes
// each clone by the current layout, places it by the number of children and adds it as a normal
// child, which getItem and getSize then read. A later setItemLayout does not move existing items.
MMSMenuWidget::MMSMenuWidget(MMSWindow *window, const std::string &name)
    : MMSWidget(window, name, MMSWIDGETTYPE_MENU)
{}

void MMSMenuWidget::setTemplate(std::unique_ptr<MMSWidget> item) { template_ = std::move(item); }

void MMSMenuWidget::setItemLayout(int itemWidth, int itemHeight, bool horizontal)
{
    itemWidth_ = itemWidth;
    itemHeight_ = itemHeight;
    horizontal_ = horizontal;
}

MMSWidget *MMSMenuWidget::newItem()
{
    if (!template_)
        throw MMSWidgetError("menu '" + getName() + "' has no item template");
    std::unique_ptr<MMSWidget> item = template_->clone(getWindow());
    GfxGuard g(gfxLock());
    int index = int(children().size());
    MMSFBRectangle &r = item->impl().rect;
    // A zero size keeps the template's measure along the run and takes the menu's across it.
    r.w = itemWidth_ ? itemWidth_ : (horizontal_ ? r.w : impl().rect.w);
    r.h = itemHeight_ ? itemHeight_ : (horizontal_ ? impl().rect.h : r.h);
    // The third item, index 2, of width 120 starts at x 240 in a horizontal menu.
    r.x = horizontal_ ? index * r.w : 0;
    r.y = horizontal_ ? 0 : index * r.h;
    MMSWidget *added = addChild(std::move(item));
    requestRedraw();
    return added;
}

MMSWidget *MMSMenuWidget::getItem(unsigned int index)
{
    GfxGuard g(gfxLock());
    return index < children().size() ? children()[index].get() : nullptr;
}

unsigned int MMSMenuWidget::getSize() const
{
    GfxGuard g(gfxLock());
    return unsigned(children().size());
}

void MMSMenuWidget::clear()
{
    {
        GfxGuard g(gfxLock());
        // Destroys the items, so pointers from newItem and getItem become invalid.
        impl().children.clear();
    }
    requestRedraw();
}

std::unique_ptr<MMSWidget> MMSMenuWidget::clone(MMSWindow *window) const
{
    auto w = std::make_unique<MMSMenuWidget>(window, getName());
    copyBaseTo(*w, window);
    w->setItemLayout(itemWidth_, itemHeight_, horizontal_);
    // Existing items were already copied as children; the template copy lets the new menu grow
    // further.
    if (template_)
        w->template_ = template_->clone(window);
    return w;
}
