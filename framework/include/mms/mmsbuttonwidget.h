// Button: a widget drawn by its state images.
#pragma once

#include "mms/mmswidget.h"

class MMSButtonWidget : public MMSWidget {
public:
    MMSButtonWidget(MMSWindow *window, const std::string &name);
    std::unique_ptr<MMSWidget> clone(MMSWindow *window) const override;
};
