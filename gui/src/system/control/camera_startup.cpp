// The camera steps of start-up that run before the controllers exist: the
// front sensor's start value, and the development register file when the
// card holds one (shown over the splash picture).
#include "device_one/camera.h"
#include "mms/mmstools.h"
#include "platform/platform.h"
#include "system/services/startup_tree.h"

namespace {

constexpr unsigned kDevelopShowMs = 2000;

void load_sensor_development()
{
    CameraCtrl *camera = CameraCtrl::getInstance();
    if (!camera->hasSensorConfig())
        return;
    plat_system("/bin/dd if=/nand1/nt142.RAW of=/dev/fb0");
    camera->FDevelop();
    msleep(kDevelopShowMs);
}

}  // namespace

DASHUI_START_STEP(StartStage::FrontSensor, "CameraCtrl::Init", [] { CameraCtrl::getInstance()->Init(0); });
DASHUI_START_STEP(StartStage::SensorDevelop, "CameraCtrl::FDevelop", load_sensor_development);
