// Input manager: the calibration transform, the key exit rule and the
// dispatch of each event to one window.  Window slots are called without
// the graphics lock; the window is held alive by its lifetime token.
#include "backend/devio.h"
#include "mms/mmsevent.h"
#include "mms/mmstools.h"
#include "windows/window_impl.h"

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

// Carries input events through a queue to the window that should receive them. Device, finger and
// named events all end in pushRawInput; the thread begun by startInput pops one at a time and
// calls handleInput, which calibrates, checks the exit keys, picks a window and emits to it. A
// press is remembered together with its window's lifetime token, so later motion and the release
// follow it. queueMutex guards the queue and the dispatching flag, dispatchMutex serialises the
// handling.
struct MMSInputManager::Impl {
    std::recursive_mutex dispatchMutex;  // the input manager's mutex
    std::mutex queueMutex;
    std::condition_variable queueCv;
    std::deque<MMSInputEvent> queue;
    // True from the pop until handling ends, so inputIdle does not report idle while the last
    // event is still in work.
    bool dispatching = false;
    MMSWindow *pressed = nullptr;  // window that took the last press
    // Kept beside the pointer so that a destroyed window is noticed without dereferencing it.
    std::shared_ptr<WindowLife> pressedLife;
    std::unique_ptr<MMSEventSignup> signup;
};

namespace {

// Truncates toward zero, then keeps the low 16 bits: 123.9 gives 123 and 40000.0 gives -25536.
int16_t toScreen(double v)
{
    double t = std::trunc(v);
    // Outside 16 bits the stored value wraps, as a 16-bit store does.
    constexpr double lim = 9.2e18;
    // Converting a double beyond the range of long long is undefined, so large values are limited
    // first.
    long long n = t > lim ? (long long)lim : t < -lim ? -(long long)lim : (long long)t;
    return int16_t(uint16_t(uint64_t(n) & 0xffffu));
}

bool isTouch(MMSINPUTEVENTTYPE t)
{
    return t == MMSINPUTEVENTTYPE_BUTTONPRESS || t == MMSINPUTEVENTTYPE_BUTTONRELEASE ||
           t == MMSINPUTEVENTTYPE_AXISMOTION;
}

void keyExit(const MMSInputEvent &e)
{
    if (e.type != MMSINPUTEVENTTYPE_KEYPRESS || (e.key != 117 && e.key != 118))
        return;
    const RunConfig &cfg = runConfig();
    // The command needs both the flag and a non-empty string; the exit below follows either way.
    if (cfg.shutdown && !cfg.shutdowncmd.empty()) {
        executeCmd(cfg.shutdowncmd);
        msleep(30000);
    }
    std::exit(0);
}

}  // namespace

MMSInputManager::MMSInputManager() : impl_(std::make_unique<Impl>()) {}
MMSInputManager::~MMSInputManager() = default;

void MMSInputManager::setTouchCalibration(bool on) { calibration_ = on; }
bool MMSInputManager::getTouchCalibration() const { return calibration_; }

void MMSInputManager::setTouchCalibrationCoefficients(double aX, double bX, double dX, double aY, double bY,
                                                      double dY)
{
    aX_ = aX;
    bX_ = bX;
    dX_ = dX;
    aY_ = aY;
    bY_ = bY;
    dY_ = dY;
}

void MMSInputManager::getTouchCalibrationCoefficients(double &aX, double &bX, double &dX, double &aY,
                                                      double &bY, double &dY) const
{
    aX = aX_;
    bX = bX_;
    dX = dX_;
    aY = aY_;
    bY = bY_;
    dY = dY_;
}

void MMSInputManager::calibrate(MMSInputEvent *e) const
{
    if (!calibration_ || !isTouch(e->type))
        return;
    // Both inputs are copied first, because the y formula still needs the raw x after posx has
    // been overwritten.
    double x = e->posx;
    double y = e->posy;
    // With aX 2, bX 0 and dX -10, a raw x of 100 becomes 190.
    e->posx = toScreen(aX_ * x + bX_ * y + dX_);
    e->posy = toScreen(aY_ * x + bY_ * y + dY_);
}

// Calibrates the caller's record in place. Keys go no further than the exit check; touch events
// are sent to at most one window.
void MMSInputManager::handleInput(MMSInputEvent *inputevent)
{
    std::lock_guard<std::recursive_mutex> dlk(impl_->dispatchMutex);
    calibrate(inputevent);
    keyExit(*inputevent);
    if (!isTouch(inputevent->type))
        return;

    MMSWindow *target = nullptr;
    std::shared_ptr<WindowLife> life;
    MMSFBRectangle where;
    {
        GfxGuard g(gfxLock());
        // Motion or release after a remembered press belongs to that press, wherever the pointer
        // is now.
        bool continues = inputevent->type != MMSINPUTEVENTTYPE_BUTTONPRESS && impl_->pressed;
        // enter() fails once the window's destructor has called end(). After a success the
        // destructor waits in other threads until leave() is called.
        if (continues && impl_->pressedLife->enter()) {
            target = impl_->pressed;
            life = impl_->pressedLife;
        } else if (!continues || inputevent->type == MMSINPUTEVENTTYPE_AXISMOTION) {
            // Reached by a press, by events without a remembered press, and by motion whose
            // pressed window is gone. A release whose window is gone gets no target.
            target = windowStack().windowAt(inputevent->posx, inputevent->posy);
            if (target && target->impl().life->enter())
                life = target->impl().life;
            else
                target = nullptr;
        }
        if (inputevent->type == MMSINPUTEVENTTYPE_BUTTONPRESS) {
            // A press that hits no window stores null, so the events after it are aimed by
            // position.
            impl_->pressed = target;
            impl_->pressedLife = life;
        } else if (inputevent->type == MMSINPUTEVENTTYPE_BUTTONRELEASE) {
            impl_->pressed = nullptr;
            impl_->pressedLife.reset();
        }
        if (target)
            where = screenRect(target);
    }
    if (!target)
        return;
    MMSInputEvent local = *inputevent;
    // Slots see positions relative to the window: x 130 in a window at 100 arrives as 30. The copy
    // leaves the caller's record in screen coordinates.
    local.posx = int16_t(inputevent->posx - where.x);
    local.posy = int16_t(inputevent->posy - where.y);
    target->onBeforeHandleInput.emit(target, &local);
    // The local shared token still exists if a slot deleted the window, so target must not be used
    // from here on.
    life->leave();
}

// ---- input thread ---------------------------------------------------

namespace {

MMSInputManager &manager() { return *windowStack().getInputManager(); }

void inputLoop()
{
    MMSInputManager::Impl &d = manager().impl();
    std::unique_lock<std::mutex> lk(d.queueMutex);
    for (;;) {
        d.queueCv.wait(lk, [&] { return !d.queue.empty(); });
        MMSInputEvent e = d.queue.front();
        d.queue.pop_front();
        d.dispatching = true;
        // Unlocked during handling, so that slots and other threads can queue further events
        // without blocking.
        lk.unlock();
        manager().handleInput(&e);
        lk.lock();
        d.dispatching = false;
    }
}

const std::map<std::string, MMSINPUTEVENTTYPE> &namedInputTypes()
{
    static const std::map<std::string, MMSINPUTEVENTTYPE> m = {
        {"MMSINPUTEVENT.KEYPRESS", MMSINPUTEVENTTYPE_KEYPRESS},
        {"MMSINPUTEVENT.KEYRELEASE", MMSINPUTEVENTTYPE_KEYRELEASE},
        {"MMSINPUTEVENT.BUTTONPRESS", MMSINPUTEVENTTYPE_BUTTONPRESS},
        {"MMSINPUTEVENT.BUTTONRELEASE", MMSINPUTEVENTTYPE_BUTTONRELEASE},
        {"MMSINPUTEVENT.AXISMOTION", MMSINPUTEVENTTYPE_AXISMOTION},
    };
    return m;
}

bool dataInt(MMSEvent *ev, const char *key, int lo, int hi, int &out)
{
    std::string v = ev->getData(key);
    char *end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    // The whole string must be a decimal number in range: "12a" or an empty value is refused and
    // out stays untouched.
    if (v.empty() || *end != '\0' || n < lo || n > hi) {
        std::fprintf(stderr, "MMSInputManager: %s: bad or missing \"%s\" ('%s'), event dropped\n",
                     ev->getHeading().c_str(), key, v.c_str());
        return false;
    }
    out = int(n);
    return true;
}

// Named input events become records on the same path as device input.
void onNamedInput(MMSEvent *ev)
{
    auto it = namedInputTypes().find(ev->getHeading());
    if (it == namedInputTypes().end())
        return;
    MMSInputEvent e;
    e.type = it->second;
    // Values that do not belong to the event's type stay zero in the record.
    int x = 0, y = 0, key = 0;
    if (isTouch(e.type)) {
        if (!dataInt(ev, "posx", -32768, 32767, x) || !dataInt(ev, "posy", -32768, 32767, y))
            return;
    } else if (!dataInt(ev, "key", 0, 0xffff, key)) {
        return;
    }
    e.posx = int16_t(x);
    e.posy = int16_t(y);
    e.key = key;
    pushRawInput(e);
}

}  // namespace

void pushRawInput(const MMSInputEvent &event)
{
    MMSInputManager::Impl &d = manager().impl();
    std::lock_guard<std::mutex> lk(d.queueMutex);
    d.queue.push_back(event);
    d.queueCv.notify_all();
}

void pushFingerInput(const MMSInputEvent &event)
{
    MMSInputEvent raw = event;
    if (isTouch(raw.type)) {
        int x = raw.posx, y = raw.posy;
        devFingerOnPanel(x, y);
        raw.posx = int16_t(x);
        raw.posy = int16_t(y);
    }
    pushRawInput(raw);
}

bool inputIdle()
{
    MMSInputManager::Impl &d = manager().impl();
    std::lock_guard<std::mutex> lk(d.queueMutex);
    // Both conditions are read under the lock that covers pop and flag, so no event can slip
    // between them.
    return d.queue.empty() && !d.dispatching;
}

void startInput()
{
    MMSInputManager::Impl &d = manager().impl();
    d.signup = std::make_unique<MMSEventSignup>("MMSInputManager");
    d.signup->add("MMSINPUTEVENT.");
    d.signup->getSignal().connect(sigc::ptr_fun(&onNamedInput));
    d.signup->executeSignup();
    // The loop has no exit, so the thread is detached and not joined.
    std::thread(inputLoop).detach();
}
