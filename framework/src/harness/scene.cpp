// The scene as JSON: top-level windows bottom first, each with its child
// windows and its widget tree.
#include "mms/mmsimagewidget.h"
#include "mms/mmslabelwidget.h"
#include "mms/mmsmenuwidget.h"
#include "widgets/widget_impl.h"
#include "windows/window_impl.h"

#include <cstdio>
#include <sstream>

namespace {

// Turns the live window tree into one JSON string. sceneToJson takes the graphics lock once and
// walks the top-level windows; windowJson recurses through child windows and hands each window's
// widgets to widgetJson, which recurses through child widgets. They append to one shared stream.
// Positions come out in screen coordinates, because windows go through screenRect and widgets add
// the origin passed down to them.
std::string quote(const std::string &s)
{
    std::string out = "\"";
    // The unsigned type keeps UTF-8 bytes above 0x7f from comparing as negative and landing in the
    // control branch.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

const char *widgetType(MMSWIDGETTYPE t)
{
    // The enum value is the index, so entries must stay in the order of the enumerators.
    static const char *names[] = {"widget", "button", "label", "image", "menu"};
    return names[t];
}

const char *windowType(MMSWINDOWTYPE t)
{
    static const char *names[] = {"root", "child", "popup"};
    return names[t];
}

void rect(std::ostream &o, const MMSFBRectangle &r)
{
    o << "\"x\":" << r.x << ",\"y\":" << r.y << ",\"w\":" << r.w << ",\"h\":" << r.h;
}

void widgetJson(std::ostream &o, MMSWidget &w, int ox, int oy)
{
    MMSWidget::Impl &d = w.impl();
    // With origin (100, 50) and an own position of (10, 5) this gives (110, 55), which the
    // children then receive as their origin.
    MMSFBRectangle r{ox + d.rect.x, oy + d.rect.y, d.rect.w, d.rect.h};
    o << "{\"name\":" << quote(w.getName()) << ",\"type\":\"" << widgetType(w.getType()) << "\",";
    rect(o, r);
    o << ",\"visible\":" << (d.visible ? "true" : "false")
      << ",\"pressed\":" << (d.pressed ? "true" : "false")
      << ",\"selected\":" << (d.selected ? "true" : "false")
      << ",\"image\":" << quote(d.names[size_t(stateSlot(d.selected, d.pressed, d.names))])
      << ",\"bgimage\":" << quote(d.names[0]) << ",\"selbgimage\":" << quote(d.names[1])
      << ",\"bgimage_p\":" << quote(d.names[2]) << ",\"selbgimage_p\":" << quote(d.names[3])
      << ",\"data\":" << quote(d.data);
    // The type tag makes the downcast valid. The text is the stored string, before the translation
    // that drawing applies.
    if (w.getType() == MMSWIDGETTYPE_LABEL)
        o << ",\"text\":" << quote(static_cast<MMSLabelWidget &>(w).getText());
    if (w.getType() == MMSWIDGETTYPE_IMAGE)
        o << ",\"picture\":" << quote(static_cast<MMSImageWidget &>(w).currentImageName());
    o << ",\"children\":[";
    for (size_t i = 0; i < d.children.size(); ++i) {
        o << (i ? "," : "");
        widgetJson(o, *d.children[i], r.x, r.y);
    }
    o << "]}";
}

void windowJson(std::ostream &o, MMSWindow &w)
{
    MMSWindow::Impl &d = w.impl();
    o << "{\"name\":" << quote(w.getName()) << ",\"type\":\"" << windowType(w.getType()) << "\",";
    MMSFBRectangle r = screenRect(&w);
    rect(o, r);
    o << ",\"shown\":" << (d.shown ? "true" : "false") << ",\"modal\":" << (d.modal ? "true" : "false")
      << ",\"bgimage\":" << quote(d.bgName) << ",\"widgets\":[";
    for (size_t i = 0; i < d.widgets.size(); ++i) {
        o << (i ? "," : "");
        widgetJson(o, *d.widgets[i], r.x, r.y);
    }
    o << "],\"children\":[";
    for (size_t i = 0; i < d.children.size(); ++i) {
        o << (i ? "," : "");
        windowJson(o, *d.children[i]);
    }
    o << "]}";
}

}  // namespace

std::string sceneToJson()
{
    // The lock is recursive because getters called further down, such as getText, take it again on
    // this thread.
    GfxGuard g(gfxLock());
    std::ostringstream o;
    o << "{\"width\":" << runConfig().width << ",\"height\":" << runConfig().height << ",\"windows\":[";
    auto wins = windowStack().topLevel();
    for (size_t i = 0; i < wins.size(); ++i) {
        o << (i ? "," : "");
        windowJson(o, *wins[i]);
    }
    o << "]}";
    return o.str();
}
