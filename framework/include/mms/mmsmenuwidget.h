// Menu: a list of items made from the item template of its dialog; each
// item is a plain widget holding copies of the template's widgets.
#pragma once

#include "mms/mmswidget.h"

class MMSMenuWidget : public MMSWidget {
public:
    MMSMenuWidget(MMSWindow *window, const std::string &name);
    // Appends an item made from the template; throws MMSWidgetError when
    // the menu has no template.
    MMSWidget *newItem();
    MMSWidget *getItem(unsigned int index);
    unsigned int getSize() const;
    void clear();

    // Framework side (dialog loading).
    void setTemplate(std::unique_ptr<MMSWidget> item);
    void setItemLayout(int itemWidth, int itemHeight, bool horizontal);
    std::unique_ptr<MMSWidget> clone(MMSWindow *window) const override;

private:
    std::unique_ptr<MMSWidget> template_;
    int itemWidth_ = 0;
    int itemHeight_ = 0;
    bool horizontal_ = false;
};
