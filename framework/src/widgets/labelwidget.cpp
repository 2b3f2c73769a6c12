// Label widget.
#include "mms/mmslabelwidget.h"
#include "runtime.h"

// A widget with a text and a style. setText and getText take the graphics lock, so drawing reads a
// whole string.
MMSLabelWidget::MMSLabelWidget(MMSWindow *window, const std::string &name)
    : MMSWidget(window, name, MMSWIDGETTYPE_LABEL)
{}

void MMSLabelWidget::setText(const std::string &text, bool refresh)
{
    {
        GfxGuard g(gfxLock());
        text_ = text;
    }
    if (refresh)
        requestRedraw();
}

std::string MMSLabelWidget::getText() const
{
    // The copy is made under the lock, so a later setText does not affect the caller.
    GfxGuard g(gfxLock());
    return text_;
}

std::unique_ptr<MMSWidget> MMSLabelWidget::clone(MMSWindow *window) const
{
    auto w = std::make_unique<MMSLabelWidget>(window, getName());
    copyBaseTo(*w, window);
    w->style_ = style_;
    w->text_ = text_;
    return w;
}
