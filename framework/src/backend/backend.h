// Display and input back ends.  A back end presents finished GUI frames
// and feeds raw input into pushRawInput(); it never touches windows.
#pragma once

#include "gfx/surface.h"
#include "runtime.h"

#include <memory>
#include <string>

class Backend {
public:
    virtual ~Backend() = default;
    virtual bool open(const RunConfig &cfg, std::string &error) = 0;
    // Called on the display thread with each new GUI frame.
    virtual void present(const Surface &gui) = 0;
    // One refresh request (MMSFBDev::requestRefresh).
    virtual int refresh() = 0;
    // False while a presented frame is not yet on the screen.
    virtual bool idle() const { return true; }
    // Frame buffer descriptor for MMSFBDev, -1 when there is none.
    virtual int fbFd() const { return -1; }
};

std::unique_ptr<Backend> makeHeadlessBackend();
std::unique_ptr<Backend> makeDeviceBackend();

// The back ends by name: "device" and "headless" are built in; a back end
// in a library of its own (the desktop window, in development builds)
// registers itself while the program starts.  register returns false for
// a name already taken; make returns null for a name nobody registered.
using BackendFactory = std::unique_ptr<Backend> (*)();
bool registerBackend(const char *name, BackendFactory make);
std::unique_ptr<Backend> makeBackend(const std::string &name);
