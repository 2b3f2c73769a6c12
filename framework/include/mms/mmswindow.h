// Windows: root windows on the screen, child windows inside a root window
// and popup windows that hide themselves after their display time.
// Signals are emitted on the thread that causes them (the input thread
// for onBeforeHandleInput, the showing or hiding thread, a popup's own
// timer) and never with the framework's graphics lock held.
#pragma once

#include "mms/mmsfbbase.h"
#include "mms/mmsinput.h"
#include "mms/mmssignal.h"

#include <memory>
#include <string>
#include <vector>

class MMSWidget;
class MMSImageManager;
class MMSTimer;

enum MMSWINDOWTYPE { MMSWINDOWTYPE_ROOTWINDOW, MMSWINDOWTYPE_CHILDWINDOW, MMSWINDOWTYPE_POPUPWINDOW };

class MMSWindow {
public:
    virtual ~MMSWindow();
    MMSWindow(const MMSWindow &) = delete;
    MMSWindow &operator=(const MMSWindow &) = delete;

    MMSWINDOWTYPE getType() const { return type_; }
    std::string getName() const { return name_; }
    MMSWindow *getParent() const { return parent_; }

    bool show();
    bool hide(bool goback = false, bool wait = false);
    // The window's own shown state; checkparents also needs every parent
    // shown, checkopacity a non-zero opacity.
    bool isShown(bool checkparents = false, bool checkopacity = false) const;
    // True while a hide is under way.
    bool willHide() const;
    void waitUntilShown();
    void waitUntilHidden();

    MMSWidget *findWidget(const std::string &name);
    bool raiseToTop(int zlevel = 0);
    void setStaticZOrder(bool staticzorder);
    void setModal(bool modal);
    bool isModal() const;
    void setFocusable(bool focusable, bool refresh = true);
    bool isFocusable() const;

    bool setBgImageName(const std::string &name, bool load = true, bool refresh = true);
    std::string getBgImageName() const;
    void setBgColor(const MMSFBColor &color, bool refresh = true);

    // Width as the dialog attribute text ("123px"); a number alone is px.
    bool setWidth(const std::string &width, bool refresh = true);
    std::string getWidth() const;
    // Position relative to the parent (the screen for root windows).
    MMSFBRectangle getGeometry() const;
    bool moveTo(int x, int y, bool refresh = true);
    void refresh(MMSFBRegion *region = nullptr);

    // The image cache of the window's root window.
    MMSImageManager *getImageManager();

    MMSSignal<bool, MMSWindow *, MMSInputEvent *> onBeforeHandleInput;
    MMSSignal<void, MMSWindow *, bool> onAfterShow;   // already shown
    MMSSignal<bool, MMSWindow *, bool> onBeforeHide;  // goback; false stops the hide
    MMSSignal<void, MMSWindow *, bool> onHide;        // goback

    // Framework side.
    struct Impl;
    Impl &impl() { return *impl_; }
    const Impl &impl() const { return *impl_; }

protected:
    MMSWindow(MMSWINDOWTYPE type, const std::string &name, MMSWindow *parent);
    virtual void afterShow() {}

private:
    MMSWINDOWTYPE type_;
    std::string name_;
    MMSWindow *parent_;
    std::unique_ptr<Impl> impl_;
};

class MMSRootWindow : public MMSWindow {
public:
    explicit MMSRootWindow(const std::string &name);
};

class MMSChildWindow : public MMSWindow {
public:
    MMSChildWindow(const std::string &name, MMSWindow *parent);
};

class MMSPopupWindow : public MMSWindow {
public:
    explicit MMSPopupWindow(const std::string &name, MMSWindow *parent = nullptr);
    ~MMSPopupWindow() override;
    // Display time in seconds after each show; 0 keeps it shown.
    void setDuration(unsigned int duration);
    unsigned int getDuration() const;

protected:
    void afterShow() override;

private:
    unsigned int duration_ = 0;
    std::unique_ptr<MMSTimer> timer_;
};
