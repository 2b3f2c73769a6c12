/*
 * Passes each camera call on to a function pointer in one table that the whole program shares.
 * Every call tests its pointer first, so it can be made before the table is installed and then has
 * no effect.
 */
#include "base/camera_port.h"

namespace {

CameraPort &port()
{
    static CameraPort entries;
    return entries;
}

}  // namespace

// Copies the whole table, so an entry left null here also clears one installed earlier.
void install_camera_port(const CameraPort &entries) { port() = entries; }

void camera_send_front_frame_rate()
{
    if (port().sendFrontFrameRate)
        port().sendFrontFrameRate();
}

void camera_send_rear_frame_rate()
{
    if (port().sendRearFrameRate)
        port().sendRearFrameRate();
}

void camera_init_front()
{
    if (port().initFront)
        port().initFront();
}

void camera_front_night_mode()
{
    if (port().setFrontNightMode)
        port().setFrontNightMode();
}

void camera_front_image(int nightBright, int contrast, int sharpness)
{
    if (port().setFrontImage)
        port().setFrontImage(nightBright, contrast, sharpness);
}

void camera_rear_mirror(bool mirrored)
{
    if (port().setRearMirror)
        port().setRearMirror(mirrored);
}

void camera_rear_image(int bright, int nightBright, int sharpness)
{
    if (port().setRearImage)
        port().setRearImage(bright, nightBright, sharpness);
}
