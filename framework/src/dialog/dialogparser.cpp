// Dialog files: one window element at the root, widgets and child windows
// below it (framework/doc/xml-schema.md).  Unknown elements and
// attributes are errors, so a typo never silently drops a widget.
#include "dialog/dialogparser.h"
#include "core/xml.h"
#include "mms/mmsbuttonwidget.h"
#include "mms/mmserror.h"
#include "mms/mmsimagewidget.h"
#include "mms/mmslabelwidget.h"
#include "mms/mmsmenuwidget.h"
#include "mms/mmstheme.h"
#include "widgets/widget_impl.h"
#include "windows/window_impl.h"

#include <set>

namespace {

// Builds windows and widgets from an XML dialog by recursive descent. parseDialog() checks the top
// element, readWindow() makes a window and walks its children, and readWidget() makes a widget,
// applies its attributes and descends through readChildren() or readMenu(). attrsOf() merges
// theme-class defaults into an element's attributes and rejects unknown names. A Ctx travels along
// with the file, the theme and the widget names seen so far. XML errors leave as
// MMSDialogManagerError.
const std::set<std::string> kWindowAttrs = {"name",      "class",   "x",       "y",     "w",
                                            "h",         "bgcolor", "bgimage", "modal", "staticzorder",
                                            "focusable", "opacity", "duration"};
// Accepted on all widget kinds and on a menu's <template>; the three sets below are added for
// their own kind.
const std::set<std::string> kWidgetAttrs = {"name",      "class",        "x",       "y",       "w",
                                            "h",         "visible",      "bgcolor", "bgimage", "selbgimage",
                                            "bgimage_p", "selbgimage_p", "data"};
const std::set<std::string> kLabelAttrs = {"text", "fontsize", "color", "align"};
const std::set<std::string> kImageAttrs = {"image", "selimage", "image_p", "selimage_p"};
const std::set<std::string> kMenuAttrs = {"itemwidth", "itemheight", "direction"};

// State of one parse. It refers to the XmlFile, so it must not outlive it. readWindow() and
// readMenu() swap names out while they read a nested scope.
struct Ctx {
    const XmlFile &file;
    const MMSTheme *theme;
    std::set<std::string> names;  // widget names of the window being built
};

[[noreturn]] void fail(const Ctx &c, xmlNodePtr n, const std::string &msg)
{
    // where() puts the path and line in front. As the function never returns, callers need no
    // return after it.
    throw MMSDialogManagerError(c.file.where(n) + msg);
}

// Element attributes over the defaults of its theme class.
XmlAttrs attrsOf(const Ctx &c, xmlNodePtr n, const std::set<std::string> &allowed)
{
    XmlAttrs own = xmlAttributes(n);
    XmlAttrs out;
    if (own.count("class")) {
        // Without a theme, any class counts as unknown.
        const auto *cls = c.theme ? c.theme->getClass(own["class"]) : nullptr;
        if (!cls)
            fail(c, n, "unknown theme class '" + own["class"] + "'");
        out = *cls;
    }
    // Own attributes go in last and win: a class with w=100 on an element with w=50 gives 50. The
    // "class" entry stays in the map, so the allowed sets have to list it.
    for (auto &[k, v] : own)
        out[k] = v;
    try {
        // Checks the merged map, so a class that sets fontsize is refused on a <button> even
        // though the element itself does not mention it.
        xmlCheckAttrs(c.file, n, out, allowed);
    } catch (const XmlError &e) {
        throw MMSDialogManagerError(e.what());
    }
    return out;
}

// Runs a piece of parsing and adds the node's position to its errors, since parseInt() and its kin
// name only the attribute.
template <typename F>
auto value(const Ctx &c, xmlNodePtr n, F parse)
{
    try {
        return parse();
    } catch (const XmlError &e) {
        fail(c, n, e.what());
    }
}

MMSFBRectangle rectOf(const Ctx &c, xmlNodePtr n, XmlAttrs &a, const MMSFBRectangle &def)
{
    // Each missing attribute keeps its default on its own. In an 800x480 parent, a widget with
    // just x=100 gets x 100 and still the full width of 800.
    MMSFBRectangle r = def;
    value(c, n, [&] {
        if (a.count("x"))
            r.x = parseInt("x", a["x"]);
        if (a.count("y"))
            r.y = parseInt("y", a["y"]);
        if (a.count("w"))
            r.w = parseInt("w", a["w"]);
        if (a.count("h"))
            r.h = parseInt("h", a["h"]);
        return 0;
    });
    // Negative positions and zero sizes are allowed.
    if (r.w < 0 || r.h < 0)
        fail(c, n, "negative size");
    return r;
}

std::set<std::string> plus(std::set<std::string> a, const std::set<std::string> &b)
{
    // The first set is taken by value, so the shared constant stays unchanged.
    a.insert(b.begin(), b.end());
    return a;
}

void readLabel(const Ctx &c, xmlNodePtr n, XmlAttrs &a, MMSLabelWidget &l)
{
    // Starts from the default style and replaces the label's whole style at the end, so an absent
    // attribute means the default.
    MMSLabelStyle st;
    value(c, n, [&] {
        if (a.count("fontsize"))
            st.fontSize = parseInt("fontsize", a["fontsize"]);
        if (a.count("color"))
            st.color = parseColor("color", a["color"]);
        return 0;
    });
    if (a.count("align")) {
        const std::string &al = a["align"];
        // Checked beforehand, so the last branch of the choice below can only be "center".
        if (al != "left" && al != "center" && al != "right")
            fail(c, n, "align must be left, center or right");
        st.alignment = al == "left"    ? MMSALIGNMENT_LEFT
                       : al == "right" ? MMSALIGNMENT_RIGHT
                                       : MMSALIGNMENT_CENTER;
    }
    l.setStyle(st);
    l.setText(a["text"], false);
}

// Pairs an attribute name with the setter that loads its image, so widgets and image widgets can
// share one loop.
template <typename W>
struct ImageSlot {
    const char *attr;
    bool (W::*set)(const std::string &, bool, bool);
};

template <typename W, size_t N>
void readImageSlots(const Ctx &c, xmlNodePtr n, XmlAttrs &a, W &w, const ImageSlot<W> (&slots)[N])
{
    // An absent attribute leaves its setter uncalled. Slots load in table order, and the first
    // failing image ends the parse.
    for (const ImageSlot<W> &s : slots)
        if (a.count(s.attr) && !(w.*s.set)(a[s.attr], true, false))
            fail(c, n, "cannot load image '" + a[s.attr] + "'");
}

void readCommon(const Ctx &c, xmlNodePtr n, XmlAttrs &a, MMSWidget &w, const MMSFBRectangle &parentBox)
{
    // Without attributes of its own, a widget fills its parent's box from 0,0. The rectangle must
    // be set before children or a menu template are read, because their default sizes come from
    // it.
    w.impl().rect = rectOf(c, n, a, {0, 0, parentBox.w, parentBox.h});
    value(c, n, [&] {
        if (a.count("visible"))
            w.impl().visible = parseBool("visible", a["visible"]);
        if (a.count("bgcolor"))
            w.impl().bgColor = parseColor("bgcolor", a["bgcolor"]);
        return 0;
    });
    static const ImageSlot<MMSWidget> slots[] = {{"bgimage", &MMSWidget::setBgImageName},
                                                 {"selbgimage", &MMSWidget::setSelBgImageName},
                                                 {"bgimage_p", &MMSWidget::setBgImageName_p},
                                                 {"selbgimage_p", &MMSWidget::setSelBgImageName_p}};
    readImageSlots(c, n, a, w, slots);
    // Indexing a missing key yields an empty string, so the data is set even when the attribute is
    // absent.
    w.setData(a["data"]);
}

void readImage(const Ctx &c, xmlNodePtr n, XmlAttrs &a, MMSImageWidget &w)
{
    static const ImageSlot<MMSImageWidget> slots[] = {{"image", &MMSImageWidget::setImageName},
                                                      {"selimage", &MMSImageWidget::setSelImageName},
                                                      {"image_p", &MMSImageWidget::setImageName_p},
                                                      {"selimage_p", &MMSImageWidget::setSelImageName_p}};
    readImageSlots(c, n, a, w, slots);
}

// Declared ahead because readChildren() and readMenu() call it and are called by it.
std::unique_ptr<MMSWidget> readWidget(Ctx &c, xmlNodePtr n, MMSWindow *win, const MMSFBRectangle &parentBox,
                                      bool inTemplate);

void readChildren(Ctx &c, xmlNodePtr n, MMSWindow *win, MMSWidget &parent, bool inTemplate)
{
    // The parent takes ownership of each finished child, in document order.
    for (xmlNodePtr k : xmlChildren(c.file, n))
        parent.addChild(readWidget(c, k, win, parent.impl().rect, inTemplate));
}

void readMenu(Ctx &c, xmlNodePtr n, XmlAttrs &a, MMSWindow *win, MMSMenuWidget &m)
{
    // Zero stands for not given, and is passed to setItemLayout() as such.
    int iw = 0, ih = 0;
    value(c, n, [&] {
        if (a.count("itemwidth"))
            iw = parseInt("itemwidth", a["itemwidth"]);
        if (a.count("itemheight"))
            ih = parseInt("itemheight", a["itemheight"]);
        return 0;
    });
    std::string dir = a.count("direction") ? a["direction"] : "vertical";
    if (dir != "vertical" && dir != "horizontal")
        fail(c, n, "direction must be vertical or horizontal");
    m.setItemLayout(iw, ih, dir == "horizontal");
    bool haveTemplate = false;
    for (xmlNodePtr k : xmlChildren(c.file, n)) {
        // Refuses any child that is not a <template>, and a second template.
        if (xmlName(k) != "template" || haveTemplate)
            fail(c, k, "a <menu> holds exactly one <template>");
        XmlAttrs ta = attrsOf(c, k, kWidgetAttrs);
        auto item = std::make_unique<MMSWidget>(win, ta["name"]);
        // A missing item size falls back to the menu's own: a 300x200 menu with itemheight 40
        // gives the template a box of 300x40.
        MMSFBRectangle itemBox{0, 0, iw ? iw : m.impl().rect.w, ih ? ih : m.impl().rect.h};
        readCommon(c, k, ta, *item, itemBox);
        // A template has its own name scope, so its widgets may reuse names from the window around
        // it. The outer set returns afterwards; if reading throws, the whole Ctx is abandoned and
        // needs no restoring.
        std::set<std::string> outer = std::move(c.names);
        c.names.clear();
        readChildren(c, k, win, *item, true);
        c.names = std::move(outer);
        // Handed over only once its children are complete; the menu owns it from here.
        m.setTemplate(std::move(item));
        haveTemplate = true;
    }
}

std::unique_ptr<MMSWidget> readWidget(Ctx &c, xmlNodePtr n, MMSWindow *win, const MMSFBRectangle &parentBox,
                                      bool inTemplate)
{
    std::string kind = xmlName(n);
    std::unique_ptr<MMSWidget> w;
    XmlAttrs a;
    // The kind is examined twice: here for the allowed attributes and the class to construct, and
    // after readCommon() for the parts that need the finished base settings.
    if (kind == "widget" || kind == "button") {
        a = attrsOf(c, n, kWidgetAttrs);
        w = kind == "button" ? std::make_unique<MMSButtonWidget>(win, a["name"])
                             : std::make_unique<MMSWidget>(win, a["name"]);
    } else if (kind == "label") {
        a = attrsOf(c, n, plus(kWidgetAttrs, kLabelAttrs));
        w = std::make_unique<MMSLabelWidget>(win, a["name"]);
    } else if (kind == "image") {
        a = attrsOf(c, n, plus(kWidgetAttrs, kImageAttrs));
        w = std::make_unique<MMSImageWidget>(win, a["name"]);
    } else if (kind == "menu") {
        a = attrsOf(c, n, plus(kWidgetAttrs, kMenuAttrs));
        w = std::make_unique<MMSMenuWidget>(win, a["name"]);
    } else {
        fail(c, n, "unknown element <" + kind + ">");
    }
    // insert() reports false for a name already present. Unnamed widgets are not recorded, so
    // there may be many of them.
    if (!a["name"].empty() && !c.names.insert(a["name"]).second)
        fail(c, n, "widget name '" + a["name"] + "' used twice");
    readCommon(c, n, a, *w, parentBox);
    // These downcasts hold because the same kind string chose the class above.
    if (kind == "label")
        readLabel(c, n, a, static_cast<MMSLabelWidget &>(*w));
    if (kind == "image")
        readImage(c, n, a, static_cast<MMSImageWidget &>(*w));
    // readMenu() reads the menu's rectangle, so it must come after readCommon(). Labels and images
    // reach the last test, where xmlChildren() also throws on stray text.
    if (kind == "menu")
        readMenu(c, n, a, win, static_cast<MMSMenuWidget &>(*w));
    else if (kind == "widget" || kind == "button")
        readChildren(c, n, win, *w, inTemplate);
    else if (!xmlChildren(c.file, n).empty())
        fail(c, n, "<" + kind + "> has no child elements");
    return w;
}

// Maps the element to a class by where it stands: a root window needs to have no parent, a child
// window must have one, and a popup may be either. The caller must take ownership of the bare
// pointer at once.
MMSWindow *makeWindow(const Ctx &c, xmlNodePtr n, const std::string &kind, const std::string &name,
                      MMSWindow *parent)
{
    if (kind == "rootwindow" && !parent)
        return new MMSRootWindow(name);
    if (kind == "popupwindow")
        return new MMSPopupWindow(name, parent);
    if (kind == "childwindow" && parent)
        return new MMSChildWindow(name, parent);
    fail(c, n, "<" + kind + "> is not allowed here");
}

void readWindowAttrs(const Ctx &c, xmlNodePtr n, XmlAttrs &a, MMSWindow &w)
{
    MMSFBRectangle screen{0, 0, runConfig().width, runConfig().height};
    MMSWindow::Impl &d = w.impl();
    // The default is the parent window's size at 0,0, or the whole configured screen for a window
    // without a parent.
    d.rect = rectOf(c, n, a,
                    w.getParent()
                        ? MMSFBRectangle{0, 0, w.getParent()->impl().rect.w, w.getParent()->impl().rect.h}
                        : screen);
    value(c, n, [&] {
        if (a.count("bgcolor"))
            d.bgColor = parseColor("bgcolor", a["bgcolor"]);
        if (a.count("modal"))
            d.modal = parseBool("modal", a["modal"]);
        if (a.count("staticzorder"))
            d.staticZ = parseBool("staticzorder", a["staticzorder"]);
        if (a.count("focusable"))
            d.focusable = parseBool("focusable", a["focusable"]);
        if (a.count("opacity"))
            d.opacity = (unsigned char)parseInt("opacity", a["opacity"]);
        // The type test guards the cast below it. Its XmlError is thrown inside value(), which
        // adds the line like for a bad number.
        if (a.count("duration")) {
            if (w.getType() != MMSWINDOWTYPE_POPUPWINDOW)
                throw XmlError("duration is only for <popupwindow>");
            static_cast<MMSPopupWindow &>(w).setDuration(unsigned(parseInt("duration", a["duration"])));
        }
        return 0;
    });
    if (a.count("bgimage") && !w.setBgImageName(a["bgimage"], true, false))
        fail(c, n, "cannot load image '" + a["bgimage"] + "'");
}

MMSWindow *readWindow(Ctx &c, xmlNodePtr n, MMSWindow *parent)
{
    std::string kind = xmlName(n);
    if (kind != "rootwindow" && kind != "childwindow" && kind != "popupwindow")
        fail(c, n, "unknown element <" + kind + ">");
    XmlAttrs a = attrsOf(c, n, kWindowAttrs);
    if (a["name"].empty())
        fail(c, n, "a window needs a name");
    MMSWindow *w = makeWindow(c, n, kind, a["name"], parent);
    // Deletes the half-built window if an attribute, a widget or a nested window throws.
    std::unique_ptr<MMSWindow> guard(w);
    // Must run before the children, whose default boxes are taken from this window's rectangle.
    readWindowAttrs(c, n, a, *w);
    // Each window has its own name scope, so a nested window may reuse its parent's names.
    // Restoring the set afterwards means widgets that follow a nested window are still checked
    // against those before it.
    std::set<std::string> outer = std::move(c.names);
    c.names.clear();
    for (xmlNodePtr k : xmlChildren(c.file, n)) {
        std::string kk = xmlName(k);
        // The returned pointer is not needed, as the nested window was constructed with w as its
        // parent.
        if (kk == "childwindow" || kk == "popupwindow")
            readWindow(c, k, w);
        else
            addWindowWidget(*w, readWidget(c, k, w, {0, 0, w->impl().rect.w, w->impl().rect.h}, false));
    }
    c.names = std::move(outer);
    // Nothing can fail after this point, so the guard lets go and the caller becomes responsible
    // for the window.
    return guard.release();
}

}  // namespace

MMSWindow *parseDialog(const std::string &path, DialogKind kind, MMSWindow *parent, const MMSTheme *theme)
{
    try {
        // Opened inside the try, so a missing or malformed file also reaches the caller as
        // MMSDialogManagerError.
        XmlFile file(path);
        Ctx c{file, theme, {}};
        xmlNodePtr root = file.root();
        std::string top = xmlName(root);
        // A popup is accepted both ways. It gets the given parent when loaded as a child dialog
        // and none when loaded as a root.
        bool ok = kind == DialogKind::Root ? (top == "rootwindow" || top == "popupwindow")
                                           : (top == "childwindow" || top == "popupwindow");
        if (!ok)
            fail(c, root,
                 "<" + top + "> cannot be loaded as a " +
                     (kind == DialogKind::Root ? "root dialog" : "child dialog"));
        return readWindow(c, root, kind == DialogKind::Root ? nullptr : parent);
    } catch (const XmlError &e) {
        throw MMSDialogManagerError(e.what());
    }
}
