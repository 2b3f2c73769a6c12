// The camera screens' way to the cameras: the two frame rates sent to the
// recorder from the stored settings, the front sensor's start, night mode
// and image presets, the rear chip's orientation and image presets.  The
// camera controller's entries are installed at start-up; an entry left
// empty is a camera the build does not have (the call does nothing).
#pragma once

struct CameraPort {
    void (*sendFrontFrameRate)() = nullptr;
    void (*sendRearFrameRate)() = nullptr;
    void (*initFront)() = nullptr;
    void (*setFrontNightMode)() = nullptr;
    void (*setFrontImage)(int nightBright, int contrast, int sharpness) = nullptr;
    void (*setRearMirror)(bool mirrored) = nullptr;
    void (*setRearImage)(int bright, int nightBright, int sharpness) = nullptr;
};

void install_camera_port(const CameraPort &port);
void camera_send_front_frame_rate();
void camera_send_rear_frame_rate();
void camera_init_front();
void camera_front_night_mode();
// Presets 0..2 each.
void camera_front_image(int nightBright, int contrast, int sharpness);
void camera_rear_mirror(bool mirrored);
void camera_rear_image(int bright, int nightBright, int sharpness);
