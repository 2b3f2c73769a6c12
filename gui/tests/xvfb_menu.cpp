// The walk into the main menu and back in the desktop window, run under a
// private X server (xvfb-run): at each screen the window's own picture is
// taken from the X server, saved for a person to look at, and shows that
// screen's buttons in their colours.
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/surface.h"
#include "menu_walk.h"

// After the test headers: Xlib's macros (None, Status) clash with them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The first viewable window of the panel's size below w.
Window findPanel(Display *display, Window w)
{
    XWindowAttributes a;
    if (XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable && a.width == 800 &&
        a.height == 480)
        return w;
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(display, w, &root, &parent, &kids, &n)) {
        for (unsigned int i = 0; i < n && !found; ++i)
            found = findPanel(display, kids[i]);
        if (kids)
            XFree(kids);
    }
    return found;
}

// A window may go away between finding and reading it: its error is
// an empty picture, not the end of the test.
int ignoreXError(Display *, XErrorEvent *) { return 0; }

// The panel window's picture as 0xAARRGGBB pixels; empty when there is
// no such window or it cannot be read.
std::vector<uint32_t> grab(Display *display)
{
    std::vector<uint32_t> px;
    Window window = findPanel(display, DefaultRootWindow(display));
    XImage *shot = window ? XGetImage(display, window, 0, 0, 800, 480, AllPlanes, ZPixmap) : nullptr;
    if (!shot)
        return px;
    px.reserve(800 * 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 800; ++x)
            px.push_back(0xff000000u | (uint32_t(XGetPixel(shot, x, y)) & 0xffffffu));
    XDestroyImage(shot);
    return px;
}

// A point of a button's plate, clear of its word, and the colour there.
struct Probe {
    const char *screen;
    int x, y;
    uint32_t colour;
    const char *what;
};

const Probe kProbes[] = {
    {"live", 645, 405, 0xff3a5f8au, "the blue MENU button"},
    {"menu", 305, 275, 0xff2f7d3au, "the green LIVE entry"},
    {"menu", 5, 95, 0xff3a5f8au, "the blue CAMERA entry"},
    {"live_again", 645, 405, 0xff3a5f8au, "the blue MENU button"},
};

using MenuInTheDesktopWindow = MenuWalk;

TEST_F(MenuInTheDesktopWindow, EachScreenShowsInTheWindow)
{
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "no X display (run under xvfb-run)";
    XSetErrorHandler(ignoreXError);
    startBoard("sdl");
    ASSERT_TRUE(waitFor([&] { return findPanel(display, DefaultRootWindow(display)) != 0; },
                        std::chrono::seconds(60)))
        << "no 800x480 window";
    std::filesystem::create_directories(SHOTS_DIR);
    walk([&](const char *screen) {
        control("idle 2000");  // a notice's timer may keep it from idling
        XSync(display, False);
        std::vector<uint32_t> px;
        ASSERT_TRUE(waitFor(
            [&] {
                px = grab(display);
                return px.size() == 800u * 480u;
            },
            std::chrono::seconds(10)))
            << screen;
        // The X server shows the window's last picture on its own time.
        for (const Probe &p : kProbes) {
            if (std::string(p.screen) != screen)
                continue;
            EXPECT_TRUE(waitFor(
                [&] {
                    px = grab(display);
                    return !px.empty() && px[size_t(p.y) * 800 + size_t(p.x)] == p.colour;
                },
                std::chrono::seconds(5)))
                << screen << ": " << p.what;
        }
        std::string error;
        EXPECT_TRUE(savePng(std::string(SHOTS_DIR) + "/" + screen + ".png", px.data(), 800, 480, error))
            << error;
    });
    XCloseDisplay(display);
}

}  // namespace
