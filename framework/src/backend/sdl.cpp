// Desktop window back end, a development aid: the panel in an SDL2 window,
// with the video picture under the GUI's colour key and the mouse as the
// touch panel.  SDL runs on its own thread, which owns the window.
#include "backend/backend.h"

#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

// Shows frames in a window run by a detached thread, handing them over through one mutex-guarded
// slot. open() starts the thread and blocks until started() reports the outcome. After that
// present() parks a frame in pending_ and raises submitted_; the loop's draw() takes the frame,
// composes it and copies the counter it saw into shown_. idle() compares the two counters. Input
// flows the other way, from handle() to pushFingerInput(). The loop has no end condition, so an
// opened back end must live until the process exits.
class SdlBackend : public Backend {
public:
    bool open(const RunConfig &cfg, std::string &error) override
    {
        // Copied before the thread exists, because loop() reads cfg_ without the lock.
        cfg_ = cfg;
        std::thread(&SdlBackend::loop, this).detach();
        std::unique_lock<std::mutex> lk(mutex_);
        // The predicate also covers a thread that reports before this wait begins. state_ is 0
        // while undecided, 1 once the window is up and -1 on failure.
        cv_.wait(lk, [&] { return state_ != 0; });
        if (state_ < 0)
            error = error_;
        return state_ > 0;
    }

    void present(const Surface &gui) override
    {
        std::lock_guard<std::mutex> lk(mutex_);
        // A frame not yet taken is overwritten, so only the newest is drawn. Three calls between
        // two draws raise submitted_ by 3, and the next draw() catches up in one step.
        pending_ = gui;
        submitted_++;
    }

    int refresh() override
    {
        std::lock_guard<std::mutex> lk(mutex_);
        submitted_++;  // show the current frame again
        return 0;
    }

    bool idle() const override
    {
        std::lock_guard<std::mutex> lk(mutex_);
        return shown_ == submitted_;
    }

private:
    void started(int state, const std::string &error)
    {
        std::lock_guard<std::mutex> lk(mutex_);
        state_ = state;
        error_ = error;
        cv_.notify_all();
    }

    void loop()
    {
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            return started(-1, std::string("SDL: ") + SDL_GetError());
        SDL_Window *win =
            SDL_CreateWindow(cfg_.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, cfg_.width,
                             cfg_.height, SDL_WINDOW_SHOWN);
        if (!win)
            return started(-1, std::string("SDL: ") + SDL_GetError());
        started(1, "");
        bool down = false;
        for (;;) {
            SDL_Event ev;
            // present() does not wake this thread; the 33 ms limit bounds how long a new frame
            // waits when no event arrives.
            if (SDL_WaitEventTimeout(&ev, 33))
                handle(ev, down);
            draw(win);
        }
    }

    void handle(const SDL_Event &ev, bool &down)
    {
        MMSInputEvent e;
        if (ev.type == SDL_QUIT) {
            std::exit(0);
        } else if (ev.type == SDL_MOUSEBUTTONDOWN && ev.button.button == SDL_BUTTON_LEFT) {
            e.type = MMSINPUTEVENTTYPE_BUTTONPRESS;
            e.posx = int16_t(ev.button.x);
            e.posy = int16_t(ev.button.y);
            down = true;
        } else if (ev.type == SDL_MOUSEBUTTONUP && ev.button.button == SDL_BUTTON_LEFT) {
            e.type = MMSINPUTEVENTTYPE_BUTTONRELEASE;
            e.posx = int16_t(ev.button.x);
            e.posy = int16_t(ev.button.y);
            down = false;
        } else if (ev.type == SDL_MOUSEMOTION && down) {
            e.type = MMSINPUTEVENTTYPE_AXISMOTION;
            e.posx = int16_t(ev.motion.x);
            e.posy = int16_t(ev.motion.y);
        } else if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_EXPOSED) {
            // Counts the exposure as a submission, so idle() stays false until the window has been
            // repainted.
            std::lock_guard<std::mutex> lk(mutex_);
            submitted_++;
        }
        if (e.type != MMSINPUTEVENTTYPE_NONE)
            pushFingerInput(e);
    }

    // Redraws on a new frame, and continuously while a video picture
    // shows through the colour key.
    void draw(SDL_Window *win)
    {
        unsigned long serial;
        {
            std::lock_guard<std::mutex> lk(mutex_);
            // refresh() and exposures raise the counter without supplying pixels; frame_ is then
            // kept and drawn again.
            if (!pending_.px.empty())
                frame_ = std::move(pending_);
            pending_ = Surface();
            // Read under the same lock as the frame. A present() that arrives during composing
            // gets a higher number, so shown_ does not claim it.
            serial = submitted_;
        }
        if (frame_.px.empty())
            return;
        composePanel(frame_, panel_);
        SDL_Surface *dst = SDL_GetWindowSurface(win);
        if (dst) {
            // The SDL surface borrows panel_'s memory, so panel_ must not change before
            // SDL_FreeSurface. The pitch is in bytes, four per pixel.
            SDL_Surface *src = SDL_CreateRGBSurfaceWithFormatFrom(panel_.data(), frame_.w, frame_.h, 32,
                                                                  frame_.w * 4, SDL_PIXELFORMAT_ARGB8888);
            if (src) {
                SDL_BlitSurface(src, nullptr, dst, nullptr);
                SDL_FreeSurface(src);
            }
            SDL_UpdateWindowSurface(win);
        }
        std::lock_guard<std::mutex> lk(mutex_);
        shown_ = serial;
    }

    RunConfig cfg_;
    // Guards state_, error_, pending_ and both counters; frame_ and panel_ are touched by the loop
    // thread alone. Mutable because idle() is const.
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    int state_ = 0;
    std::string error_;
    Surface pending_;
    Surface frame_;
    std::vector<uint32_t> panel_;
    unsigned long submitted_ = 0;
    unsigned long shown_ = 0;
};

std::unique_ptr<Backend> makeSdlBackend() { return std::make_unique<SdlBackend>(); }

// The initialiser runs at program start and adds the "sdl" row to the registry, before
// makeBackend() looks for it.
[[maybe_unused]] const bool registered = registerBackend("sdl", makeSdlBackend);

}  // namespace
