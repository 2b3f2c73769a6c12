// The display thread: draws the window stack into the GUI surface when
// something changed and hands the frame to the back end.
#include "backend/backend.h"
#include "mms/mmsfb.h"
#include "windows/window_impl.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Runs a detached thread that redraws the window stack whenever the dirty flag is set. Code that
// changes the screen calls requestRedraw(); the loop then draws into a private surface, presents
// it and swaps it in as the front frame, which currentFrame() copies out. The mutex guards the
// flags and the front frame, while the video source has a mutex of its own. composePanel() later
// merges such a GUI frame with the video picture.
struct Display {
    std::mutex mutex;
    std::condition_variable cv;
    bool dirty = true;
    bool drawing = false;
    bool running = false;
    Surface front;  // last finished frame, under mutex
    Backend *backend = nullptr;
    std::mutex videoMutex;
    MMSVideoSource video;
};

Display &display()
{
    static Display &d = *new Display;  // never destroyed: threads use it until exit
    return d;
}

void drawFrame(Surface &s)
{
    const RunConfig &cfg = runConfig();
    s.resize(cfg.width, cfg.height);
    // Held for the whole walk, so code that changes windows under gfxLock() cannot do so halfway
    // through a frame.
    GfxGuard g(gfxLock());
    for (MMSWindow *w : windowStack().topLevel())
        drawWindow(s, *w, 0, 0);
}

void displayLoop()
{
    Display &d = display();
    Surface back;
    std::unique_lock<std::mutex> lk(d.mutex);
    while (d.running) {
        d.cv.wait_for(lk, std::chrono::milliseconds(500), [&] { return d.dirty || !d.running; });
        // True after a timeout without work and after a stop; the loop condition then decides
        // whether to go on.
        if (!d.dirty)
            continue;
        // Cleared before drawing, so a requestRedraw() that arrives during the frame sets it again
        // and brings another pass. The drawing flag covers the gap, or displayIdle() would report
        // idle in mid-frame.
        d.dirty = false;
        d.drawing = true;
        lk.unlock();
        drawFrame(back);
        if (d.backend)
            d.backend->present(back);
        lk.lock();
        // The old front frame becomes the next back buffer; drawFrame() resets its pixels through
        // resize().
        std::swap(d.front, back);
        d.drawing = false;
    }
}

}  // namespace

std::recursive_mutex &gfxLock()
{
    static std::recursive_mutex &m = *new std::recursive_mutex;  // never destroyed
    return m;
}

void requestRedraw()
{
    Display &d = display();
    std::lock_guard<std::mutex> lk(d.mutex);
    d.dirty = true;
    d.cv.notify_all();
}

bool displayIdle()
{
    Display &d = display();
    std::lock_guard<std::mutex> lk(d.mutex);
    return !d.dirty && !d.drawing && (!d.backend || d.backend->idle());
}

void currentFrame(Surface &out)
{
    Display &d = display();
    std::lock_guard<std::mutex> lk(d.mutex);
    out = d.front;
}

void startDisplay(Backend *backend)
{
    Display &d = display();
    {
        std::lock_guard<std::mutex> lk(d.mutex);
        d.backend = backend;
        // Must be set before the thread starts, or displayLoop() would find it false and return at
        // once.
        d.running = true;
        d.dirty = true;
    }
    std::thread(displayLoop).detach();
}

void MMSFB::setVideoSource(MMSVideoSource source)
{
    Display &d = display();
    std::lock_guard<std::mutex> lk(d.videoMutex);
    d.video = std::move(source);
}

void composePanel(const Surface &gui, std::vector<uint32_t> &out)
{
    Display &d = display();
    MMSVideoSource video;
    {
        std::lock_guard<std::mutex> lk(d.videoMutex);
        // Work on a copy, so the source runs without the lock and setVideoSource() need not wait
        // for it.
        video = d.video;
    }
    std::vector<uint32_t> picture(gui.px.size(), 0xff000000u);
    // A source that reports failure may have written part of the picture, so it is blacked out
    // again.
    if (video && !video(picture.data(), gui.w, gui.h))
        std::fill(picture.begin(), picture.end(), 0xff000000u);
    uint32_t key = runConfig().colorKey.argb() & 0xffffff;
    out.resize(gui.px.size());
    // Alpha plays no part in the match: with key 0x00ff00, the GUI pixels 0xff00ff00 and
    // 0x8000ff00 both show the video.
    for (size_t i = 0; i < gui.px.size(); ++i)
        out[i] = (gui.px[i] & 0xffffff) == key ? (picture[i] | 0xff000000u) : (gui.px[i] | 0xff000000u);
}
