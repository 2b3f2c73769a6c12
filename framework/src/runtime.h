// Framework internals shared by the source files: run configuration, the
// graphics lock, the display, the window stack and the input path.
#pragma once

#include "mms/mmsfb.h"
#include "mms/mmsinput.h"
#include "mms/mmstheme.h"
#include "mms/mmswindowmanager.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class MMSWindow;
struct Surface;

struct RunConfig {
    std::string backend = "headless";  // device, sdl or headless
    int width = 800;
    int height = 480;
    MMSFBColor colorKey{50, 50, 60, 255};
    std::string fbdev = "/dev/fb0";
    std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::vector<std::string> inputDevices;
    bool shutdown = false;
    std::string shutdowncmd;
    std::string controlSocket;
    std::string title = "mms";
};

// Reads the run configuration; false with a message on a bad file.
bool loadRunConfig(const std::string &path, RunConfig &cfg, std::string &error);

// Serialises drawing and every change of the window tree.  Never held
// while application code runs.
std::recursive_mutex &gfxLock();
using GfxGuard = std::lock_guard<std::recursive_mutex>;

// Marks the screen for redraw; the display thread draws and presents.
void requestRedraw();

// Raw events from a back end or the harness into the input thread.
void pushRawInput(const MMSInputEvent &event);
// A finger's event at a screen position (desktop window, harness taps):
// what the touch panel reports for it goes into the input thread.
void pushFingerInput(const MMSInputEvent &event);

// Busy counters that make the harness's idle wait.
struct Busy {
    std::atomic<int> timers{0};  // armed single-shot timers and running slots
};
Busy &busy();

// Stacking of the top-level windows (roots and popups without parent).
class WindowStack : public IMMSWindowManager {
public:
    MMSThemeManager *getThemeManager() override { return &themes_; }
    MMSTranslator *getTranslator() override { return &translator_; }
    MMSInputManager *getInputManager() override;
    void setToplevelWindow(MMSWindow *window) override;

    // All under gfxLock.
    void add(MMSWindow *window);
    void remove(MMSWindow *window);
    void raise(MMSWindow *window);
    std::vector<MMSWindow *> topLevel() const;  // bottom first
    // The window that takes a touch at screen (x, y), or null.
    MMSWindow *windowAt(int x, int y) const;

private:
    int layer(MMSWindow *window) const;
    std::vector<MMSWindow *> windows_;
    MMSWindow *toplevel_ = nullptr;
    MMSThemeManager themes_;
    MMSTranslator translator_;
};
WindowStack &windowStack();

// Absolute screen rectangle of a window (under gfxLock).
MMSFBRectangle screenRect(const MMSWindow *window);

// The panel picture: GUI surface with the video picture (black when none)
// where the GUI shows the colour key.
void composePanel(const Surface &gui, std::vector<uint32_t> &out);
// Copy of the last drawn GUI surface.
void currentFrame(Surface &out);

const RunConfig &runConfig();
bool frameworkUp();
bool inputIdle();
// Starts the input thread and the named input event subscription.
void startInput();
bool displayIdle();

class Backend;
// Starts the display thread presenting through the back end.
void startDisplay(Backend *backend);

// The harness's control socket, in builds that link the harness: it
// registers its server while the program starts, and the start-up runs it
// on the socket the run configuration (or the environment) names.
using ControlServerStart = bool (*)(RunConfig &cfg, std::string &error);
void registerControlServer(ControlServerStart start);
bool startControlServer(RunConfig &cfg, std::string &error);

// Lifetime token of a window: the input path and popup timers enter it
// before touching the window; the window's destructor waits until no
// other thread is inside.
struct WindowLife {
    std::mutex mutex;
    std::condition_variable cv;
    bool alive = true;
    std::vector<std::thread::id> inside;
    bool enter();
    void leave();
    void end();  // from the destructor
};
