// The connected buttons of a controller: registration, states, state
// images and the press/release hit tests.
#include <cstdio>

#include "base/base_ctrl.h"
#include "base/screen_devices.h"
#include "mms/mmsimagemanager.h"
#include "mms/mmsinput.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "sysio/console.h"

namespace {

// The size counts the terminating null, so the longest name that passes has 127 characters.
constexpr size_t kImageNameSize = 128;

// Hit test in window coordinates: x <= px < x + w, y <= py < y + h.
bool widget_contains(MMSWidget *widget, int x, int y) { return widget->getGeometry().contains(x, y); }

// Filters out connections a touch must not reach: those with no widget, hidden ones, and those
// belonging to another window, since one controller may connect buttons of several windows.
bool usable_in(const ButtonConn &conn, const MMSWindow *window)
{
    return conn.widget && conn.widget->isVisible() && conn.widget->getWindow() == window;
}

}  // namespace

// The enum value picks the format, so kFormats must stay in the order of ButtonImage. Base "rec",
// position 3 and Pressed give "rec_03_p.png"; a position of 100 or more simply takes more digits.
bool button_image_name(const std::string &base, int32_t pos, ButtonImage kind, std::string &out)
{
    static constexpr const char *kFormats[] = {"%s_%02d_n.png", "%s_%02d_p.png", "%s_%02d_d.png"};
    char buffer[kImageNameSize];
    int n = snprintf(buffer, sizeof buffer, kFormats[int(kind)], base.c_str(), int(pos));
    // snprintf returns the length the full name needs, so 128 or more means it was cut. The
    // function then leaves out untouched.
    if (n < 0 || size_t(n) >= sizeof buffer) {
        ERROR_LINE("image name too long: %s", base.c_str());
        return false;
    }
    out = buffer;
    return true;
}

MMSWidget *BaseCtrl::onButtonsInput(MMSWindow *window, MMSInputEvent *event)
{
    // Cleared on every event, so after a press or any other event type no earlier release is still
    // reported.
    releasedWidget = nullptr;
    if (event->type == MMSINPUTEVENTTYPE_BUTTONPRESS)
        onButtonsPress(window, event->posx, event->posy);
    else if (event->type == MMSINPUTEVENTTYPE_BUTTONRELEASE)
        releasedWidget = onButtonsRelease(window, event->posx, event->posy);
    return releasedWidget;
}

void BaseCtrl::onButtonsPress(MMSWindow *window, int x, int y)
{
    // Each usable button is set, not just the one touched, so a button left pressed by an earlier
    // touch loses that look when the new press lands elsewhere.
    for (const auto &conn : buttonConns)
        if (usable_in(*conn, window))
            conn->widget->setPressed(widget_contains(conn->widget, x, y), true);
}

MMSWidget *BaseCtrl::onButtonsRelease(MMSWindow *window, int x, int y)
{
    MMSWidget *hit = nullptr;
    // The first match in registration order wins where buttons overlap. A button counts only if it
    // is still pressed, so a finger that slides onto it from elsewhere does not trigger it.
    for (size_t i = 0; i < buttonConns.size(); ++i) {
        ButtonConn &conn = *buttonConns[i];
        if (!usable_in(conn, window) || !widget_contains(conn.widget, x, y) || !conn.widget->isPressed())
            continue;
        hit = conn.widget;
        hit->setSelected(true, true);
        hit->setPressed(false, true);
        // Recorded before the lock check, so a locked button also updates the index although the
        // caller gets null.
        pressedIndex = int32_t(i);
        if (isButtonLocked(i)) {
            hit = nullptr;
            break;
        }
        // Steps to the next state and wraps to 0. With itemCount 3, position 1 goes to 2, and
        // position 2 gives 3 > 2 and so goes to 0; a button with one state stays at 0.
        conn.itemPos = uint32_t(conn.itemPos + 1) > uint32_t(conn.itemCount - 1) ? 0 : conn.itemPos + 1;
        onButtonStepped(conn);
        break;
    }
    // Covers the window's hidden buttons too, which usable_in would skip, so none keeps a pressed
    // or selected look after the finger is lifted. It also undoes the selection just given to the
    // hit button.
    for (const auto &conn : buttonConns) {
        if (conn->widget && conn->widget->getWindow() == window) {
            conn->widget->setSelected(false, true);
            conn->widget->setPressed(false, true);
        }
    }
    return hit;
}

void BaseCtrl::onButtonStepped(const ButtonConn &) { screen_click(); }

bool BaseCtrl::setButtonsConn(MMSWindow *window, const std::string &widgetName, int32_t itemCount)
{
    return ConnectButton(window, widgetName, "", itemCount) != nullptr;
}

// Appends a connection; its place in buttonConns is the index the other methods take, so the order
// of calls matters. Connecting a name twice gives two entries: setting a position by name changes
// both, while reading it by name uses the first.
MMSWidget *BaseCtrl::ConnectButton(MMSWindow *window, const std::string &widgetName,
                                   const std::string &imageBase, int32_t itemCount)
{
    MMSWidget *widget = window ? window->findWidget(widgetName) : nullptr;
    if (!widget) {
        console_trace(name.c_str(), __func__, __LINE__, "Not Exist Current Widget");
        return nullptr;
    }
    auto conn = std::make_unique<ButtonConn>();
    conn->widget = widget;
    conn->imageBase = imageBase;
    // At least 1, because the range checks compare against itemCount - 1 as unsigned: a count of 0
    // would turn into 4294967295 and let every position pass.
    conn->itemCount = itemCount < 1 ? 1 : itemCount;
    buttonConns.push_back(std::move(conn));
    return widget;
}

// The log flag affects only the trace. Clearing the list makes all earlier indices and ButtonConn
// references invalid, but leaves the widgets and their images alone.
void BaseCtrl::DisConnectButtons(bool log)
{
    for (const auto &conn : buttonConns)
        if (log && conn->widget)
            console_trace(name.c_str(), __func__, __LINE__, "delete button: %s",
                          conn->widget->getName().c_str());
    buttonConns.clear();
}

void BaseCtrl::setButtonsConnItemPos(const std::string &widgetName, int32_t pos)
{
    for (const auto &conn : buttonConns) {
        if (!conn->widget || conn->widget->getName() != widgetName)
            continue;
        // The unsigned comparison also catches negative positions: -1 becomes 4294967295, so it
        // falls back to 0 like one that is too large.
        if (uint32_t(pos) > uint32_t(conn->itemCount - 1)) {
            console_trace(name.c_str(), __func__, __LINE__, "Over the Max Item Pos");
            conn->itemPos = 0;
        } else {
            conn->itemPos = pos;
        }
    }
}

// An unknown name gives 0, which a caller cannot tell from a button in its first state.
int32_t BaseCtrl::getButtonsConnItemPos(const std::string &widgetName) const
{
    for (const auto &conn : buttonConns)
        if (conn->widget && conn->widget->getName() == widgetName)
            return conn->itemPos;
    return 0;
}

int32_t BaseCtrl::getButtonsConnItemPos(size_t index) const
{
    return validIndex(index, __func__) ? buttonConns[index]->itemPos : 0;
}

// Takes the caller's function name so that the trace shows which operation was given the bad
// index.
bool BaseCtrl::validIndex(size_t index, const char *function) const
{
    if (index < buttonConns.size())
        return true;
    console_trace(name.c_str(), function, __LINE__, "no button %zu (%zu connected)", index,
                  buttonConns.size());
    return false;
}

void BaseCtrl::applyImages(MMSWidget *widget, const std::string &normal, const std::string &pressed,
                           bool refresh)
{
    // The names must be copied before the setters run, since afterwards the widget reports the new
    // ones.
    const std::string old[] = {widget->getBgImageName(), widget->getSelBgImageName(),
                               widget->getBgImageName_p(), widget->getSelBgImageName_p()};
    widget->setBgImageName(normal, true, refresh);
    widget->setSelBgImageName(normal, true, refresh);
    widget->setBgImageName_p(pressed, true, refresh);
    widget->setSelBgImageName_p(pressed, true, refresh);
    // Each slot held one reference on its old image.
    const std::string *fresh[] = {&normal, &normal, &pressed, &pressed};
    MMSImageManager *cache = widget->getWindow() ? widget->getWindow()->getImageManager() : nullptr;
    // Releases once per slot, not once per image: going from rec_00 to rec_01 releases
    // rec_00_n.png twice and rec_00_p.png twice. A slot whose name is unchanged is left alone, and
    // without a window there is no cache to release from.
    for (size_t slot = 0; cache && slot < std::size(old); ++slot)
        if (!old[slot].empty() && old[slot] != *fresh[slot])
            cache->releaseImage(old[slot]);
}

bool BaseCtrl::setButtonsImage(MMSWidget *widget, int32_t pos, const std::string &imageBase)
{
    std::string normal;
    std::string pressed;
    // Both names are built before the widget is touched, so a failure leaves its images as they
    // were.
    if (!widget || !button_image_name(imageBase, pos, ButtonImage::Normal, normal) ||
        !button_image_name(imageBase, pos, ButtonImage::Pressed, pressed))
        return false;
    applyImages(widget, normal, pressed, true);
    return true;
}

bool BaseCtrl::setButtonsItemImage(MMSWidget *widget, const std::string &imageBase)
{
    // The position is looked up by the widget's name, so a widget that was never connected gets
    // the images of position 0.
    return widget && setButtonsImage(widget, getButtonsConnItemPos(widget->getName()), imageBase);
}

// A negative pos keeps the current state and only applies its images again; one past the end
// selects state 0. The new state is stored even if building an image name then fails.
bool BaseCtrl::setButtonsConnItemImage(size_t index, int32_t pos, bool refresh)
{
    if (!validIndex(index, __func__))
        return false;
    ButtonConn &conn = *buttonConns[index];
    if (pos >= 0)
        conn.itemPos = uint32_t(pos) > uint32_t(conn.itemCount - 1) ? 0 : pos;
    std::string normal;
    std::string pressed;
    if (!button_image_name(conn.imageBase, conn.itemPos, ButtonImage::Normal, normal) ||
        !button_image_name(conn.imageBase, conn.itemPos, ButtonImage::Pressed, pressed))
        return false;
    applyImages(conn.widget, normal, pressed, refresh);
    return true;
}

bool BaseCtrl::setButtonsConnImageBase(size_t index, const std::string &imageBase)
{
    if (!validIndex(index, __func__))
        return false;
    buttonConns[index]->imageBase = imageBase;
    // Passing -1 shows the new base at the button's current state.
    return setButtonsConnItemImage(index, -1, true);
}

// Puts one image in all four slots, so pressing does not change the look. The state is kept, so
// setButtonsConnItemImage with -1 brings the normal images back.
bool BaseCtrl::setButtonsDisableImage(size_t index, bool refresh)
{
    if (!validIndex(index, __func__))
        return false;
    const ButtonConn &conn = *buttonConns[index];
    std::string disabled;
    if (!button_image_name(conn.imageBase, conn.itemPos, ButtonImage::Disabled, disabled))
        return false;
    applyImages(conn.widget, disabled, disabled, refresh);
    return true;
}

// The path is used as given, and imageBase stays stored for later state images.
bool BaseCtrl::setButtonsFixedImage(size_t index, const std::string &path)
{
    if (!validIndex(index, __func__))
        return false;
    applyImages(buttonConns[index]->widget, path, path, true);
    return true;
}

// Releases one reference per filled slot but leaves the names in the widgets, so a second call
// would release them again. It needs the connections and their windows, so it has to run before
// DisConnectButtons or unloading.
void BaseCtrl::releaseButtonImages()
{
    for (const auto &conn : buttonConns) {
        MMSWidget *widget = conn->widget;
        MMSImageManager *cache =
            widget && widget->getWindow() ? widget->getWindow()->getImageManager() : nullptr;
        if (!cache)
            continue;
        for (const std::string &image : {widget->getBgImageName(), widget->getSelBgImageName(),
                                         widget->getBgImageName_p(), widget->getSelBgImageName_p()})
            if (!image.empty())
                cache->releaseImage(image);
    }
}
