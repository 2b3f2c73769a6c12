// Button widget.
#include "mms/mmsbuttonwidget.h"

// Button-typed widget whose clone keeps the name and takes everything else from copyBaseTo,
// without steps of its own.
MMSButtonWidget::MMSButtonWidget(MMSWindow *window, const std::string &name)
    : MMSWidget(window, name, MMSWIDGETTYPE_BUTTON)
{}

std::unique_ptr<MMSWidget> MMSButtonWidget::clone(MMSWindow *window) const
{
    auto w = std::make_unique<MMSButtonWidget>(window, getName());
    copyBaseTo(*w, window);
    return w;
}
