// Drawing of widgets: background colour, state image, then the widget's
// own content (picture or text), then the children.
#include "mms/mmsimagewidget.h"
#include "mms/mmslabelwidget.h"
#include "mms/mmstheme.h"
#include "runtime.h"
#include "widgets/widget_impl.h"

namespace {

// Paints a widget subtree onto a surface from back to front. drawWidget computes the box, paints
// background and state image, lets drawContent add the picture or text, and then recurses with its
// box as the children's origin and its visible part as their clip.
TextAlign textAlign(MMSALIGNMENT a)
{
    return a == MMSALIGNMENT_LEFT ? TEXT_LEFT : a == MMSALIGNMENT_RIGHT ? TEXT_RIGHT : TEXT_CENTER;
}

void drawContent(Surface &s, MMSWidget &w, const MMSFBRectangle &box, const MMSFBRectangle &clip)
{
    if (w.getType() == MMSWIDGETTYPE_IMAGE) {
        if (auto img = static_cast<MMSImageWidget &>(w).currentImage())
            drawImage(s, *img, box, clip);
    } else if (w.getType() == MMSWIDGETTYPE_LABEL) {
        auto &label = static_cast<MMSLabelWidget &>(w);
        const MMSLabelStyle &st = label.getStyle();
        // Translated at each draw, so the label itself keeps the untranslated text.
        std::string text = windowStack().getTranslator()->translate(label.getText());
        drawText(s, box, clip, text, st.fontSize, st.color.argb(), textAlign(st.alignment));
    }
}

}  // namespace

void drawWidget(Surface &s, MMSWidget &w, int originX, int originY, const MMSFBRectangle &clip)
{
    MMSWidget::Impl &d = w.impl();
    // Returning here hides the children too, whatever their own flags say.
    if (!d.visible)
        return;
    MMSFBRectangle box{originX + d.rect.x, originY + d.rect.y, d.rect.w, d.rect.h};
    // A box from x 90 to 110 under a clip ending at 100 leaves 10 visible columns.
    MMSFBRectangle inner = intersect(box, clip);
    if (inner.w <= 0 || inner.h <= 0)
        return;
    if (d.bgColor.a)
        fillRect(s, box, inner, d.bgColor.argb());
    if (auto &img = d.images[size_t(stateSlot(d.selected, d.pressed, d.names))])
        drawImage(s, *img, box, inner);
    drawContent(s, w, box, inner);
    for (auto &c : d.children)
        drawWidget(s, *c, box.x, box.y, inner);
}
