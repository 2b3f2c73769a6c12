// Test harness: the real input path, the idle wait, scene and picture.
#include "gfx/surface.h"
#include "mms/mmsevent.h"
#include "mms/mmstest.h"
#include "mms/mmstools.h"
#include "runtime.h"

#include <chrono>
#include <functional>
#include <sstream>

// Drives a running program from tests, directly or through text commands. Touches and keys go in
// through pushFingerInput(), events through MMSEvent, and the wait functions poll until the
// framework has dealt with them. A script therefore injects input, waits for idle and only then
// asks for the scene or a picture.
std::string sceneToJson();

namespace mmstest {

bool inject(MMSINPUTEVENTTYPE type, int x, int y, int key)
{
    if (!frameworkUp())
        return false;
    MMSInputEvent e;
    e.type = type;
    // Positions are stored in 16 bits, so callers must stay within -32768 to 32767.
    e.posx = int16_t(x);
    e.posy = int16_t(y);
    e.key = key;
    pushFingerInput(e);
    return true;
}

bool tap(int x, int y)
{
    return inject(MMSINPUTEVENTTYPE_BUTTONPRESS, x, y) && inject(MMSINPUTEVENTTYPE_BUTTONRELEASE, x, y);
}

void sendEvent(const std::string &heading, const std::map<std::string, std::string> &data)
{
    MMSEvent ev(heading);
    for (const auto &[k, v] : data)
        ev.setData(k, v);
    ev.send();
}

namespace {

// Three sources of pending work must be quiet together: input, timers and the display.
bool idleNow() { return inputIdle() && busy().timers.load() == 0 && displayIdle(); }

// Checks the condition before the clock, so it is tested at least once even with a timeout of 0,
// then again about every 2 ms.
bool waitUntil(const std::function<bool()> &done, unsigned int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        msleep(2);
    }
    return true;
}

}  // namespace

bool waitIdle(unsigned int timeoutMs)
{
    // Idle twice in a row: a slot that just ended may still queue a redraw.
    int quiet = 0;
    return waitUntil(
        [&] {
            // One busy poll starts the count afresh: idle, busy, idle, idle succeeds only at the
            // fourth.
            quiet = idleNow() ? quiet + 1 : 0;
            return quiet >= 2;
        },
        timeoutMs);
}

// Waits for the input alone; timers may still run and the frame may not be drawn yet.
bool waitInputHandled(unsigned int timeoutMs) { return waitUntil(inputIdle, timeoutMs); }

std::string sceneJson() { return sceneToJson(); }

bool capturePng(const std::string &path)
{
    Surface gui;
    currentFrame(gui);
    // Empty until the display thread has finished its first frame.
    if (gui.px.empty())
        return false;
    std::vector<uint32_t> panel;
    composePanel(gui, panel);
    std::string error;
    return savePng(path, panel.data(), gui.w, gui.h, error);
}

namespace {

bool readInts(std::istringstream &in, int &a, int &b) { return bool(in >> a >> b); }

std::string touchCommand(const std::string &verb, std::istringstream &in)
{
    int x, y;
    if (!readInts(in, x, y))
        return "ERR usage: " + verb + " X Y";
    if (verb == "tap")
        return tap(x, y) ? "OK" : "ERR not running";
    // Whatever is neither press nor release counts as a move; command() lets only the touch verbs
    // through to here.
    MMSINPUTEVENTTYPE t = verb == "press"     ? MMSINPUTEVENTTYPE_BUTTONPRESS
                          : verb == "release" ? MMSINPUTEVENTTYPE_BUTTONRELEASE
                                              : MMSINPUTEVENTTYPE_AXISMOTION;
    return inject(t, x, y) ? "OK" : "ERR not running";
}

std::string eventCommand(std::istringstream &in)
{
    std::string heading;
    if (!(in >> heading))
        return "ERR usage: event HEADING [KEY=VALUE ...]";
    std::map<std::string, std::string> data;
    for (std::string kv; in >> kv;) {
        // Split at the first '=', so name=a=b gives name the value "a=b". An empty value is
        // accepted, an empty key is not. Blanks separate the pairs, so a value cannot contain one.
        size_t eq = kv.find('=');
        if (eq == std::string::npos || eq == 0)
            return "ERR bad data '" + kv + "' (KEY=VALUE)";
        data[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    // Sent only after the last pair has parsed, so a bad one means no event at all.
    sendEvent(heading, data);
    return "OK";
}

}  // namespace

std::string command(const std::string &line)
{
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "tap" || verb == "press" || verb == "release" || verb == "move")
        return touchCommand(verb, in);
    if (verb == "key") {
        int code;
        if (!(in >> code))
            return "ERR usage: key CODE";
        return inject(MMSINPUTEVENTTYPE_KEYPRESS, 0, 0, code) &&
                       inject(MMSINPUTEVENTTYPE_KEYRELEASE, 0, 0, code)
                   ? "OK"
                   : "ERR not running";
    }
    if (verb == "event")
        return eventCommand(in);
    if (verb == "idle") {
        // Stays 5000 for a bare "idle", because reading at the end of the line fails without
        // storing a number.
        unsigned int ms = 5000;
        in >> ms;
        return waitIdle(ms) ? "OK" : "ERR not idle";
    }
    if (verb == "scene")
        return "OK " + sceneJson();
    if (verb == "png") {
        std::string path;
        if (!(in >> path))
            return "ERR usage: png PATH";
        return capturePng(path) ? "OK" : "ERR cannot write " + path;
    }
    if (verb == "ping")
        return "OK";
    return "ERR unknown command '" + verb + "'";
}

}  // namespace mmstest
