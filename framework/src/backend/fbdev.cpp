// Frame buffer device object and the framework's display object.
#include "backend/devio.h"
#include "mms/mmsfb.h"
#include "runtime.h"

// Refresh request of the board's frame buffer driver.
static constexpr unsigned long FB_REQUEST_REFRESH = 9;

MMSFBDev::MMSFBDev() = default;
MMSFBDev::~MMSFBDev() = default;

int MMSFBDev::requestRefresh()
{
    if (presenter_)
        return presenter_();
    return devIoctl(fd_, FB_REQUEST_REFRESH, nullptr);
}

int MMSFB::getWidth() const { return runConfig().width; }
int MMSFB::getHeight() const { return runConfig().height; }
MMSFBColor MMSFB::getColorKey() const { return runConfig().colorKey; }

MMSFB *mmsfb = nullptr;
