// The display: the frame buffer device and the framework object that owns it.
#pragma once

#include "mms/mmsfbbase.h"

#include <cstdint>
#include <functional>

class MMSFBDev {
public:
    MMSFBDev();
    ~MMSFBDev();
    MMSFBDev(const MMSFBDev &) = delete;
    MMSFBDev &operator=(const MMSFBDev &) = delete;

    // Asks the frame buffer driver to show the frame buffer on the panel
    // once.  On the device: the driver's request 9 on the open descriptor,
    // the ioctl result returned (negative when not open).  Desktop and
    // memory back ends present the current frame and return 0.
    int requestRefresh();

    // Open descriptor of the device frame buffer, -1 otherwise.
    int getFD() const { return fd_; }
    void setFD(int fd) { fd_ = fd; }
    void setPresenter(std::function<int()> presenter) { presenter_ = std::move(presenter); }

private:
    int fd_ = -1;
    std::function<int()> presenter_;
};

// Fills argb (width x height, 0xAARRGGBB) with the video picture that shows
// through the GUI's colour key; false when no picture is available.  Runs
// on the display thread without framework locks.
using MMSVideoSource = std::function<bool(uint32_t *argb, int width, int height)>;

class MMSFB {
public:
    MMSFBDev *getFBDev() { return &fbdev_; }
    int getWidth() const;
    int getHeight() const;
    MMSFBColor getColorKey() const;
    // The LCD video picture under the colour key where no panel composes
    // it (desktop window and screen captures); none by default.
    void setVideoSource(MMSVideoSource source);

private:
    MMSFBDev fbdev_;
};

// The framework's display object, valid after mmsInit.
extern MMSFB *mmsfb;
