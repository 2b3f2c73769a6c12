// Image widget.
#include "mms/mmsimagewidget.h"
#include "mms/mmsimagemanager.h"
#include "mms/mmswindow.h"
#include "runtime.h"
#include "widgets/widget_impl.h"

// A widget with four pictures of its own, one for each combination of selected and pressed,
// separate from the base's background images. The setters funnel into setImage and the name
// getters into slotName, while currentImage and currentImageName let stateSlot choose. names_ and
// images_ are parallel arrays indexed by slot.
MMSImageWidget::MMSImageWidget(MMSWindow *window, const std::string &name)
    : MMSWidget(window, name, MMSWIDGETTYPE_IMAGE)
{}

MMSImageWidget::~MMSImageWidget() = default;

bool MMSImageWidget::setImage(int slot, const std::string &name, bool load, bool refresh)
{
    std::shared_ptr<MMSImage> img;
    // Fetched before the lock is taken, so that loading does not hold up drawing.
    if (load && !name.empty() && getWindow())
        img = getWindow()->getImageManager()->getImage(name);
    {
        GfxGuard g(gfxLock());
        // Name and image change under one lock, so a reader cannot pair the new name with the old
        // picture.
        names_[size_t(slot)] = name;
        images_[size_t(slot)] = img;
    }
    if (refresh)
        requestRedraw();
    // Fails only when a load was wanted for a non-empty name and gave no image; an empty name
    // clears the slot.
    return name.empty() || !load || img != nullptr;
}

bool MMSImageWidget::setImageName(const std::string &n, bool l, bool r)
{
    return setImage(MMSWIDGET_BG, n, l, r);
}
bool MMSImageWidget::setSelImageName(const std::string &n, bool l, bool r)
{
    return setImage(MMSWIDGET_SELBG, n, l, r);
}
bool MMSImageWidget::setImageName_p(const std::string &n, bool l, bool r)
{
    return setImage(MMSWIDGET_BG_P, n, l, r);
}
bool MMSImageWidget::setSelImageName_p(const std::string &n, bool l, bool r)
{
    return setImage(MMSWIDGET_SELBG_P, n, l, r);
}

std::string MMSImageWidget::slotName(int slot) const
{
    GfxGuard g(gfxLock());
    return names_[size_t(slot)];
}

std::string MMSImageWidget::getImageName() const { return slotName(MMSWIDGET_BG); }
std::string MMSImageWidget::getSelImageName() const { return slotName(MMSWIDGET_SELBG); }
std::string MMSImageWidget::getImageName_p() const { return slotName(MMSWIDGET_BG_P); }
std::string MMSImageWidget::getSelImageName_p() const { return slotName(MMSWIDGET_SELBG_P); }

std::string MMSImageWidget::currentImageName() const
{
    GfxGuard g(gfxLock());
    return names_[size_t(stateSlot(impl().selected, impl().pressed, names_))];
}

std::shared_ptr<MMSImage> MMSImageWidget::currentImage() const
{
    GfxGuard g(gfxLock());
    // The choice looks at names alone, so a named slot without a loaded image yields null, not the
    // normal picture.
    return images_[size_t(stateSlot(impl().selected, impl().pressed, names_))];
}

std::unique_ptr<MMSWidget> MMSImageWidget::clone(MMSWindow *window) const
{
    auto w = std::make_unique<MMSImageWidget>(window, getName());
    copyBaseTo(*w, window);
    w->names_ = names_;
    // Images come from the target window's manager; without a window the copy has names only.
    for (size_t i = 0; i < names_.size(); ++i)
        if (!names_[i].empty() && window)
            w->images_[i] = window->getImageManager()->getImage(names_[i]);
    return w;
}
