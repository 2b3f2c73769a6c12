// Widget base: geometry, visibility, the pressed and selected states and
// the four state images (normal, selected, pressed, selected+pressed).
#pragma once

#include "mms/mmsfbbase.h"

#include <memory>
#include <string>
#include <vector>

class MMSWindow;
struct MMSImage;

enum MMSWIDGETTYPE {
    MMSWIDGETTYPE_PLAIN,
    MMSWIDGETTYPE_BUTTON,
    MMSWIDGETTYPE_LABEL,
    MMSWIDGETTYPE_IMAGE,
    MMSWIDGETTYPE_MENU,
};

// Image slots, in the order the state rule picks them.
enum MMSWidgetImageSlot { MMSWIDGET_BG, MMSWIDGET_SELBG, MMSWIDGET_BG_P, MMSWIDGET_SELBG_P };

class MMSWidget {
public:
    MMSWidget(MMSWindow *window, const std::string &name, MMSWIDGETTYPE type = MMSWIDGETTYPE_PLAIN);
    virtual ~MMSWidget();
    MMSWidget(const MMSWidget &) = delete;
    MMSWidget &operator=(const MMSWidget &) = delete;

    MMSWIDGETTYPE getType() const { return type_; }
    std::string getName() const { return name_; }
    MMSWindow *getWindow() const { return window_; }

    // Window-relative rectangle.
    MMSFBRectangle getGeometry() const;

    void setVisible(bool visible, bool refresh = true);
    bool isVisible() const;
    void setPressed(bool pressed, bool refresh = true);
    bool isPressed() const;
    void setSelected(bool selected, bool refresh = true);
    bool isSelected() const;

    bool setBgImageName(const std::string &name, bool load = true, bool refresh = true);
    bool setSelBgImageName(const std::string &name, bool load = true, bool refresh = true);
    bool setBgImageName_p(const std::string &name, bool load = true, bool refresh = true);
    bool setSelBgImageName_p(const std::string &name, bool load = true, bool refresh = true);
    std::string getBgImageName() const;
    std::string getSelBgImageName() const;
    std::string getBgImageName_p() const;
    std::string getSelBgImageName_p() const;
    void setBgColor(const MMSFBColor &color, bool refresh = true);

    // One application word and one application string per widget.
    void setBinData(void *data) { binData_ = data; }
    void *getBinData() const { return binData_; }
    void setData(const std::string &data);
    std::string getData() const;

    // First widget of that name below this one (depth first).
    MMSWidget *findWidget(const std::string &name);
    void refresh();

    // Framework side: tree, layout and drawing.
    struct Impl;
    Impl &impl() { return *impl_; }
    const Impl &impl() const { return *impl_; }
    MMSWidget *addChild(std::unique_ptr<MMSWidget> child);
    const std::vector<std::unique_ptr<MMSWidget>> &children() const;
    virtual std::unique_ptr<MMSWidget> clone(MMSWindow *window) const;

protected:
    bool setSlotImage(int slot, const std::string &name, bool load, bool refresh);
    std::string slotImage(int slot) const;
    void copyBaseTo(MMSWidget &other, MMSWindow *window) const;

private:
    MMSWindow *window_;
    std::string name_;
    MMSWIDGETTYPE type_;
    void *binData_ = nullptr;
    std::unique_ptr<Impl> impl_;
};
