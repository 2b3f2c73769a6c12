// Label: one line of text, passed through the translator when drawn.
#pragma once

#include "mms/mmswidget.h"

// Holds a label's text together with a by-value style; the widget base supplies geometry, state
// and the tree.
enum MMSALIGNMENT { MMSALIGNMENT_LEFT, MMSALIGNMENT_CENTER, MMSALIGNMENT_RIGHT };

struct MMSLabelStyle {
    int fontSize = 16;
    MMSFBColor color{255, 255, 255, 255};
    MMSALIGNMENT alignment = MMSALIGNMENT_CENTER;
};

class MMSLabelWidget : public MMSWidget {
public:
    MMSLabelWidget(MMSWindow *window, const std::string &name);
    void setText(const std::string &text, bool refresh = true);
    std::string getText() const;
    // Only stores a copy; unlike setText it has no refresh flag and requests no redraw itself.
    void setStyle(const MMSLabelStyle &style) { style_ = style; }
    const MMSLabelStyle &getStyle() const { return style_; }
    std::unique_ptr<MMSWidget> clone(MMSWindow *window) const override;

private:
    MMSLabelStyle style_;
    std::string text_;
};
